#include "scene/form.h"

#include <algorithm>
#include <cmath>

#include "scene/animate.h"
#include "scene/element.h"
#include "scene/font.h"
#include "scene/image.h"
#include "scene/sound_loader.h"
#include "scene/sound_player.h"
#include "scene/timer.h"

namespace scene {

Form::Form(Services services)
    : window_(services.window),
      audio_(services.audio),
      sounds_(services.sounds),
      program_file_(std::move(services.program_file)),
      client_(window_.client_size()) {}

Form::~Form() = default;

int Form::Width() { return window_.outer_size().w; }
int Form::Height() { return window_.outer_size().h; }

const Font& Form::design_font(const std::string& family, bool bold, int pixel_size) {
  if (!font_) font_ = std::make_unique<Font>(family, bold, pixel_size);
  return *font_;
}

Element* Form::find_element(const std::string& name) const {
  for (Element* e : elements_)
    if (e->Name() == name) return e;
  return nullptr;
}

Timer* Form::find_timer(const std::string& name) const {
  for (Timer* t : timers_)
    if (t->Name() == name) return t;
  return nullptr;
}

SoundPlayer* Form::find_sound_player(const std::string& name) const {
  for (SoundPlayer* s : sounds_players_)
    if (s->Name() == name) return s;
  return nullptr;
}

void Form::finish_creation() {
  animations_.clear();
  for (Element* e : elements_)
    if (auto* a = dynamic_cast<Animate*>(e)) animations_.push_back(a);
}

void Form::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    window_.alert(Caption, e.what());
  }
  if (AfterHandler) AfterHandler();
}

// ---- layout ----

void Form::realign() {
  client_ = window_.client_size();
  int top = 0;
  int bottom = client_.h;
  for (Element* e : elements_) {
    if (e->Align != Alignment::Bottom) continue;
    e->Left = 0;
    e->Width = client_.w;
    e->Top = bottom - e->Height;
    bottom -= e->Height;
  }
  for (Element* e : elements_) {
    if (e->Align != Alignment::Client) continue;
    e->Left = 0;
    e->Top = top;
    e->Width = client_.w;
    e->Height = std::max(0, bottom - top);
  }
  if (OnResize) guarded(OnResize);
}

// ---- mouse routing ----

Element* Form::topmost(int x, int y, bool enabled_only) const {
  // Clips are windows of their own and sit above every image and label.
  for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
    Element* e = *it;
    if (e->Visible && (!enabled_only || e->Enabled) && e->BoundsRect().contains(x, y)) return e;
  }
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    Element* e = *it;
    if (e->Visible && (!enabled_only || e->Enabled) && e->BoundsRect().contains(x, y)) return e;
  }
  return nullptr;
}

void Form::set_hover(Element* e) {
  if (e == hover_) return;
  Element* old = hover_;
  hover_ = e;
  if (old != nullptr && old->OnMouseLeave) guarded(old->OnMouseLeave);
  if (e != nullptr && e->OnMouseEnter) guarded(e->OnMouseEnter);
}

void Form::mouse_move(int x, int y) {
  // Enter and leave first: they follow the topmost visible element, or the capturing one.
  set_hover(capture_ != nullptr ? capture_ : topmost(x, y, false));
  Element* target = capture_ != nullptr ? capture_ : topmost(x, y, true);
  if (target != nullptr && target->OnMouseMove) {
    const int ex = x - target->Left;
    const int ey = y - target->Top;
    guarded([&] { target->OnMouseMove(ex, ey); });
  }
}

void Form::mouse_down(const platform::Event& e) {
  if (e.button != 1) return;
  capture_ = topmost(e.x, e.y, true);
  // The second press of a double click is a double click, not the start of a click.
  press_is_click_ = capture_ != nullptr && e.clicks % 2 == 1;
}

void Form::mouse_up(const platform::Event& e) {
  if (e.button != 1 || capture_ == nullptr) return;
  Element* pressed = capture_;
  capture_ = nullptr;
  if (press_is_click_ && pressed->Visible && pressed->Enabled && pressed->BoundsRect().contains(e.x, e.y) &&
      pressed->OnClick)
    guarded(pressed->OnClick);
  press_is_click_ = false;
}

void Form::dispatch(const platform::Event& e) {
  using platform::EventKind;
  run_due_timers(true);  // what the input may show must have had its calls
  switch (e.kind) {
    case EventKind::MouseMove:
      mouse_move(e.x, e.y);
      break;
    case EventKind::MouseDown:
      mouse_down(e);
      break;
    case EventKind::MouseUp:
      mouse_up(e);
      break;
    case EventKind::MouseLeave:
      if (capture_ == nullptr) set_hover(nullptr);
      break;
    case EventKind::Resized:
      realign();
      break;
    case EventKind::FocusLost:
    case EventKind::Minimized:
      // Never keep the pointer locked in a window the player has left.
      window_.release_pointer();
      capture_ = nullptr;
      break;
    case EventKind::FocusGained:
      break;
    case EventKind::Exposed:
      whole_pending_ = true;
      break;
    case EventKind::Quit:
      window_.release_pointer();
      closed_ = true;
      break;
  }
}

// ---- time ----

std::optional<std::uint64_t> Form::next_deadline() const {
  std::optional<std::uint64_t> next;
  auto consider = [&](std::optional<std::uint64_t> t) {
    if (t && (!next || *t < *next)) next = t;
  };
  for (const Timer* t : timers_) consider(t->wake_at());
  for (const Animate* a : animations_)
    if (a->Visible) consider(a->next_change());
  consider(paint_due_);
  consider(pictures_.look_again(window_.now_ms()));  // a sharper copy on its way to the screen
  return next;
}

// Timers run in the order they fell due. Of timers due at the same moment the faster one runs
// first, so the last score tick of a level still pays at that level before the level tick.
void Form::run_due_timers(bool only_unseen) {
  const std::uint64_t now = window_.now_ms();
  auto sooner = [](const Timer* a, const Timer* b) {
    if (*a->due() != *b->due()) return *a->due() < *b->due();
    return static_cast<std::uint32_t>(a->Interval) < static_cast<std::uint32_t>(b->Interval);
  };
  for (;;) {
    Timer* next = nullptr;
    for (Timer* t : timers_)
      if (t->due() && *t->due() <= now && (!only_unseen || t->may_wait()) && (next == nullptr || sooner(t, next)))
        next = t;
    if (next == nullptr) return;
    next->fire();
  }
}

// ---- painting ----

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

platform::Rect intersection(const platform::Rect& a, const platform::Rect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x0 >= x1 || y0 >= y1) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool empty(const platform::Rect& r) { return r.w <= 0 || r.h <= 0; }

// Whether `rects` together cover `area`: what is left of it after taking each one away.
bool covered(platform::Rect area, const std::vector<platform::Rect>& rects) {
  std::vector<platform::Rect> left{area};
  for (const platform::Rect& r : rects) {
    std::vector<platform::Rect> next;
    for (const platform::Rect& a : left) {
      const platform::Rect in = intersection(a, r);
      if (empty(in)) {
        next.push_back(a);
        continue;
      }
      const int x0 = in.x, y0 = in.y, x1 = in.x + in.w, y1 = in.y + in.h;
      if (a.y < y0) next.push_back({a.x, a.y, a.w, y0 - a.y});
      if (y1 < a.y + a.h) next.push_back({a.x, y1, a.w, a.y + a.h - y1});
      if (a.x < x0) next.push_back({a.x, y0, x0 - a.x, y1 - y0});
      if (x1 < a.x + a.w) next.push_back({x1, y0, a.x + a.w - x1, y1 - y0});
    }
    left.swap(next);
    if (left.empty()) return true;
  }
  return left.empty();
}

// Overlapping or touching rectangles become their common bounding box, so no pixel is
// painted or sent twice; a sprite's old and new place usually merge into one.
void merge(std::vector<platform::Rect>& rects) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const platform::Rect& a = rects[i];
        const platform::Rect& b = rects[j];
        if (a.x > b.x + b.w || b.x > a.x + a.w || a.y > b.y + b.h || b.y > a.y + a.h) continue;
        const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        rects[i] = {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
  }
}

}  // namespace

bool Form::collect_changes() {
  if (client_ != looked_client_ || Color.r != looked_color_.r || Color.g != looked_color_.g ||
      Color.b != looked_color_.b || looks_.size() != elements_.size()) {
    whole_pending_ = true;
    looked_client_ = client_;
    looked_color_ = Color;
    looks_.resize(elements_.size());
  }
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const Element& e = *elements_[i];
    Look& was = looks_[i];
    const platform::Rect bounds = e.BoundsRect();
    if (!e.Visible) {
      if (was.shown) pending_.push_back(was.bounds);
      was.shown = false;
      continue;
    }
    scratch_.clear();
    e.describe_look(scratch_);
    if (was.shown && was.bounds == bounds && was.values == scratch_) continue;
    if (was.shown) pending_.push_back(was.bounds);
    pending_.push_back(bounds);
    was.shown = true;
    was.bounds = bounds;
    was.values.swap(scratch_);
  }
  return whole_pending_ || !pending_.empty();
}

void Form::paint_area(SDL_Surface& canvas, const platform::Rect& area, const std::vector<platform::Rect>& solid) const {
  const SDL_Rect clip{area.x, area.y, area.w, area.h};
  SDL_SetClipRect(&canvas, &clip);
  // The form's colour shows only where no picture covers the area; in play the background
  // and the status strip cover all of it.
  if (!covered(area, solid)) SDL_FillRect(&canvas, &clip, SDL_MapRGBA(canvas.format, Color.r, Color.g, Color.b, 255));
  auto paint = [&](const Element& e) {
    if (e.Visible && !empty(intersection(area, e.BoundsRect()))) e.paint(canvas);
  };
  for (const Element* e : elements_)
    if (dynamic_cast<const Animate*>(e) == nullptr) paint(*e);
  for (const Animate* a : animations_) paint(*a);
  SDL_SetClipRect(&canvas, nullptr);
}

bool Form::paint_if_changed(bool in_bands) {
  const bool changed = collect_changes();
  SDL_Surface* canvas = window_.canvas();
  if (canvas == nullptr) return false;
  const platform::Size size{canvas->w, canvas->h};
  // A new framebuffer (after a resize) holds nothing yet.
  const bool fresh = canvas != painted_canvas_ || size != painted_canvas_size_;
  if (!changed && !fresh && unpainted_bands_.empty()) return false;
  const platform::Rect whole{0, 0, size.w, size.h};
  if (whole_pending_ || fresh) {
    pending_.assign(1, whole);
    unpainted_bands_.clear();
    if (fresh && in_bands && size.w * size.h > kPixelsPerFreshBand) {
      const int rows = std::max(1, kPixelsPerFreshBand / size.w);
      for (int y = ((size.h - 1) / rows) * rows; y > 0; y -= rows)
        unpainted_bands_.push_back({0, y, size.w, std::min(rows, size.h - y)});
      pending_.assign(1, {0, 0, size.w, rows});
    }
  } else {
    if (!unpainted_bands_.empty()) {
      pending_.push_back(unpainted_bands_.back());
      unpainted_bands_.pop_back();
    }
    for (platform::Rect& r : pending_) r = intersection(r, whole);
    std::erase_if(pending_, empty);
    merge(pending_);
  }
  whole_pending_ = false;
  painted_canvas_ = canvas;
  painted_canvas_size_ = size;
  if (pending_.empty()) return false;

  std::vector<platform::Rect> solid;
  for (const Element* e : elements_)
    if (auto r = solid_rect(*e)) solid.push_back(*r);
  for (const platform::Rect& r : pending_) paint_area(*canvas, r, solid);
  window_.present(pending_);
  pending_.clear();
  return true;
}

bool Form::paint_paced() {
  if (!collect_changes() && unpainted_bands_.empty()) {
    paint_due_.reset();
    return false;
  }
  const double period = std::max(1.0, window_.refresh_period_ms());
  const auto period_of = [period](std::uint64_t t) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(t) / period));
  };
  // The first millisecond of the period after the one presented in.
  const auto next_period = [&] {
    auto due = static_cast<std::uint64_t>(std::floor(static_cast<double>(*presented_in_period_ + 1) * period));
    while (period_of(due) <= *presented_in_period_) ++due;
    return due;
  };
  const std::uint64_t now = window_.now_ms();
  const std::int64_t this_period = period_of(now);
  if (presented_in_period_ && this_period <= *presented_in_period_) {
    paint_due_ = next_period();
    return false;
  }
  paint_due_.reset();
  if (!paint_if_changed(true)) return false;
  presented_in_period_ = this_period;
  if (!unpainted_bands_.empty()) paint_due_ = next_period();  // the next band, whatever else happens
  return true;
}

void Form::turn() {
  paint_paced();
  auto e = window_.wait_event(next_deadline());
  while (e && !closed_) {
    dispatch(*e);
    e = window_.poll_event();
  }
  if (!closed_) run_due_timers();
}

void Form::run() {
  while (!closed_) turn();
}

}  // namespace scene
