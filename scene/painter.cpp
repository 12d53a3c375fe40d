#include "scene/painter.h"

#include <algorithm>
#include <cmath>

#include "scene/animate.h"
#include "scene/element.h"
#include "scene/image.h"
#include "scene/layers.h"

namespace scene {

namespace {

// The rectangle an element paints every pixel of with opaque picture pixels, if it does.
std::optional<platform::Rect> solid_rect(const Element& e) {
  const auto* image = dynamic_cast<const Image*>(&e);
  if (image == nullptr || !e.Visible || e.Width <= 0 || e.Height <= 0 || image->Transparent || image->Picture.empty())
    return std::nullopt;
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
  if (SDL_GetSurfaceBlendMode(image->Picture.surface(), &blend) != 0 || blend != SDL_BLENDMODE_NONE)
    return std::nullopt;
  const bool same_size = image->Picture.width() == e.Width && image->Picture.height() == e.Height;
  const bool uncentred_cover =
      !image->Center && image->Picture.width() >= e.Width && image->Picture.height() >= e.Height;
  if (!image->Stretch && !same_size && !uncentred_cover) return std::nullopt;
  return e.BoundsRect();
}

std::int64_t period_of(std::uint64_t t, double period) {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(t) / period));
}

}  // namespace

void Painter::paint_area(SDL_Surface& canvas, int scale, const platform::Rect& area,
                         const std::vector<platform::Rect>& solid, SDL_Color color) const {
  const SDL_Rect clip{area.x * scale, area.y * scale, area.w * scale, area.h * scale};
  SDL_SetClipRect(&canvas, &clip);
  // The window's colour shows only where no picture covers the area; in play the background
  // and the status strip cover all of it.
  if (!covered(area, solid)) SDL_FillRect(&canvas, &clip, SDL_MapRGBA(canvas.format, color.r, color.g, color.b, 255));
  auto paint = [&](const Element& e) {
    if (e.Visible && !empty(intersection(area, e.BoundsRect()))) e.paint(canvas, scale);
  };
  for (const Element* e : layers_.elements)
    if (dynamic_cast<const Animate*>(e) == nullptr) paint(*e);
  for (const Animate* a : layers_.clips) paint(*a);
  SDL_SetClipRect(&canvas, nullptr);
}

void Painter::plan(const platform::Rect& canvas, bool fresh, bool in_bands, int scale) {
  if (fresh) damage_.mark_whole();  // a new framebuffer holds nothing yet
  platform::Rect changes = canvas;
  if (damage_.whole()) {
    unpainted_bands_.clear();
  } else if (!unpainted_bands_.empty()) {
    // Changes below this band are painted with their own bands; painting them now would fault
    // in the fresh rows all at once.
    const platform::Rect band = unpainted_bands_.back();
    damage_.add(band);
    unpainted_bands_.pop_back();
    changes.h = band.y + band.h;
  }
  damage_.take(changes, areas_);
  const int pixels_per_band = kPixelsPerFreshBand / (scale * scale);
  if (!fresh || !in_bands || canvas.w * canvas.h <= pixels_per_band) return;
  const int rows = std::max(1, pixels_per_band / canvas.w);
  for (int y = ((canvas.h - 1) / rows) * rows; y > 0; y -= rows)
    unpainted_bands_.push_back({0, y, canvas.w, std::min(rows, canvas.h - y)});
  areas_.assign(1, {0, 0, canvas.w, rows});
}

bool Painter::present_owed() {
  if (device_areas_.empty()) return false;
  SDL_Surface* canvas = window_.canvas();
  // A new framebuffer since (the window was resized) holds none of it, and is painted whole.
  const bool same =
      canvas != nullptr && canvas == painted_canvas_ && platform::Size{canvas->w, canvas->h} == painted_canvas_size_;
  if (same) window_.present(device_areas_);
  device_areas_.clear();
  return same;
}

bool Painter::paint(platform::Size client, SDL_Color color, bool in_bands, bool hold_large) {
  const bool changed = damage_.note(layers_.elements, client, color);
  SDL_Surface* canvas = window_.canvas();
  if (canvas == nullptr) return false;
  // Everything is planned in logical pixels; only the canvas counts device ones.
  const int scale = std::max(1, window_.device_scale());
  const platform::Size size{canvas->w, canvas->h};
  const bool fresh = canvas != painted_canvas_ || size != painted_canvas_size_;
  if (fresh) device_areas_.clear();  // painted on a framebuffer that is gone
  if (!changed && !fresh && unpainted_bands_.empty()) return present_owed();
  plan({0, 0, size.w / scale, size.h / scale}, fresh, in_bands, scale);
  painted_canvas_ = canvas;
  painted_canvas_size_ = size;
  if (areas_.empty()) return present_owed();

  std::vector<platform::Rect> solid;
  for (const Element* e : layers_.elements)
    if (auto r = solid_rect(*e)) solid.push_back(*r);
  long long pixels = 0;
  for (const platform::Rect& r : areas_) {
    paint_area(*canvas, scale, r, solid, color);
    device_areas_.push_back({r.x * scale, r.y * scale, r.w * scale, r.h * scale});
    pixels += static_cast<long long>(r.w) * r.h * scale * scale;
  }
  areas_.clear();
  if (!hold_large || pixels <= kPixelsPerFreshBand) present_owed();
  return true;
}

std::uint64_t Painter::next_period(double period) const {
  auto at = static_cast<std::uint64_t>(std::floor(static_cast<double>(*presented_in_period_ + 1) * period));
  while (period_of(at, period) <= *presented_in_period_) ++at;
  return at;
}

std::uint64_t Painter::quiet_until() const {
  if (!presented_in_period_) return 0;
  const double period = std::max(1.0, window_.refresh_period_ms());
  if (period_of(window_.now_ms(), period) > *presented_in_period_) return 0;
  return next_period(period);
}

bool Painter::paint_paced(platform::Size client, SDL_Color color) {
  const double period = std::max(1.0, window_.refresh_period_ms());
  const std::uint64_t now = window_.now_ms();
  const std::int64_t this_period = period_of(now, period);
  if (present_owed()) {
    // A large paint's present, in the turn after it; what changed since waits for the next period.
    presented_in_period_ = this_period;
    const bool more = damage_.note(layers_.elements, client, color) || !unpainted_bands_.empty();
    due_ = more ? std::optional(next_period(period)) : std::nullopt;
    return true;
  }
  if (!damage_.note(layers_.elements, client, color) && unpainted_bands_.empty()) {
    due_.reset();
    return false;
  }
  if (presented_in_period_ && this_period <= *presented_in_period_) {
    due_ = next_period(period);
    return false;
  }
  due_.reset();
  if (!paint(client, color, true, true)) return false;
  if (!device_areas_.empty()) {
    due_ = now;  // painted; presented as soon as the loop has looked at what came meanwhile
    return true;
  }
  presented_in_period_ = this_period;
  if (!unpainted_bands_.empty()) due_ = next_period(period);  // the next band, whatever else happens
  return true;
}

}  // namespace scene
