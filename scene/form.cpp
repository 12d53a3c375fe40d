#include "scene/form.h"

#include <algorithm>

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
  if (press_is_click_ && pressed->Visible && pressed->Enabled && pressed->BoundsRect().contains(e.x, e.y) && pressed->OnClick)
    guarded(pressed->OnClick);
  press_is_click_ = false;
}

void Form::dispatch(const platform::Event& e) {
  using platform::EventKind;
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
      must_paint_ = true;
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
  for (const Timer* t : timers_) consider(t->due());
  for (const Animate* a : animations_)
    if (a->Visible) consider(a->next_change());
  return next;
}

// Timers run in the order they fell due. Of timers due at the same moment the faster one runs
// first, so the last score tick of a level still pays at that level before the level tick.
void Form::run_due_timers() {
  const std::uint64_t now = window_.now_ms();
  auto sooner = [](const Timer* a, const Timer* b) {
    if (*a->due() != *b->due()) return *a->due() < *b->due();
    return static_cast<std::uint32_t>(a->Interval) < static_cast<std::uint32_t>(b->Interval);
  };
  for (;;) {
    Timer* next = nullptr;
    for (Timer* t : timers_)
      if (t->due() && *t->due() <= now && (next == nullptr || sooner(t, next))) next = t;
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
  if (SDL_GetSurfaceBlendMode(image->Picture.surface(), &blend) != 0 || blend != SDL_BLENDMODE_NONE) return std::nullopt;
  const bool same_size = image->Picture.width() == e.Width && image->Picture.height() == e.Height;
  const bool uncentred_cover = !image->Center && image->Picture.width() >= e.Width && image->Picture.height() >= e.Height;
  if (!image->Stretch && !same_size && !uncentred_cover) return std::nullopt;
  return e.BoundsRect();
}

// Whether `rects` together cover `area`: what is left of it after taking each one away.
bool covered(platform::Rect area, const std::vector<platform::Rect>& rects) {
  std::vector<platform::Rect> left{area};
  for (const platform::Rect& r : rects) {
    std::vector<platform::Rect> next;
    for (const platform::Rect& a : left) {
      const int x0 = std::max(a.x, r.x), y0 = std::max(a.y, r.y);
      const int x1 = std::min(a.x + a.w, r.x + r.w), y1 = std::min(a.y + a.h, r.y + r.h);
      if (x0 >= x1 || y0 >= y1) {
        next.push_back(a);
        continue;
      }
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

}  // namespace

bool Form::paint_if_changed() {
  look_.clear();
  look_.insert(look_.end(), {client_.w, client_.h, Color.r, Color.g, Color.b});
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    if (!elements_[i]->Visible) continue;
    look_.push_back(static_cast<std::int64_t>(i));
    elements_[i]->describe_look(look_);
  }
  if (!must_paint_ && look_ == painted_look_) return false;
  painted_look_.swap(look_);
  must_paint_ = false;

  if (!frame_ || frame_->w != std::max(1, client_.w) || frame_->h != std::max(1, client_.h))
    frame_ = make_surface(client_.w, client_.h);
  // The form's colour shows only where no picture covers the client area; in play the
  // background and the status strip cover all of it, and filling it first doubled the cost.
  std::vector<platform::Rect> solid;
  for (const Element* e : elements_)
    if (auto r = solid_rect(*e)) solid.push_back(*r);
  if (!covered({0, 0, frame_->w, frame_->h}, solid))
    SDL_FillRect(frame_.get(), nullptr, SDL_MapRGBA(frame_->format, Color.r, Color.g, Color.b, 255));
  for (const Element* e : elements_)
    if (e->Visible && dynamic_cast<const Animate*>(e) == nullptr) e->paint(*frame_);
  for (const Animate* a : animations_)
    if (a->Visible) a->paint(*frame_);
  window_.present(*frame_);
  return true;
}

void Form::run() {
  while (!closed_) {
    paint_if_changed();
    auto e = window_.wait_event(next_deadline());
    while (e && !closed_) {
      dispatch(*e);
      e = window_.poll_event();
    }
    if (!closed_) run_due_timers();
  }
}

}  // namespace scene
