// The headless window: events come from the test's queue, time from the test's clock.
#include "platform/headless/headless_window.h"

#include <algorithm>
#include <new>

namespace platform::headless {

HeadlessWindow::HeadlessWindow(Size client, int scale) : client_(client), scale_(scale) {}

void HeadlessWindow::set_frame(int left, int top, int right, int bottom) {
  frame_left_ = left;
  frame_top_ = top;
  frame_right_ = right;
  frame_bottom_ = bottom;
}

Size HeadlessWindow::outer_size() {
  return {client_.w + frame_left_ + frame_right_, client_.h + frame_top_ + frame_bottom_};
}

void HeadlessWindow::push(Event e) { push_at(stamps ? stamps() : now_, e); }

void HeadlessWindow::push_at(std::uint64_t ms, Event e) {
  e.at_ms = ms;
  const auto later = std::find_if(queue_.begin(), queue_.end(), [&](const Event& q) { return q.at_ms > ms; });
  queue_.insert(later, e);
}

// The clock moves on to the deadline, or to the first event to come if that is sooner, but not
// before `input_from` while an event is there to be taken.
std::optional<Event> HeadlessWindow::wait_event(std::optional<std::uint64_t> deadline, std::uint64_t input_from) {
  std::optional<std::uint64_t> until = deadline;
  if (!queue_.empty()) {
    const std::uint64_t input = std::max(queue_.front().at_ms, input_from);
    if (!until || input < *until) until = input;
  }
  if (until && *until > now_) now_ = *until;
  return poll_event();
}

std::optional<Event> HeadlessWindow::poll_event() {
  if (queue_.empty() || queue_.front().at_ms > now_) return std::nullopt;
  Event e = queue_.front();
  queue_.pop_front();
  if (e.kind == EventKind::MouseMove || e.kind == EventKind::MouseDown || e.kind == EventKind::MouseUp)
    pointer_ = Point{origin_.x + e.x, origin_.y + e.y};
  return e;
}

void HeadlessWindow::confine_pointer(const Rect& screen) {
  pointer_calls.push_back({PointerCall::Confine, screen, {}});
  const bool same = confined_ && confined_->x == screen.x && confined_->y == screen.y && confined_->w == screen.w &&
                    confined_->h == screen.h;
  confined_ = screen;
  if (same) return;  // the held pointer stays where the test's moves put it
  // As on the desktop, a pointer outside the rectangle it is now held to is brought to the
  // nearest point inside, and that arrives as an ordinary move.
  const Rect held{screen.x, screen.y, std::max(1, screen.w), std::max(1, screen.h)};
  if (pointer_ && !held.contains(pointer_->x, pointer_->y)) {
    pointer_ = nearest_inside(held, *pointer_);
    push({.kind = EventKind::MouseMove, .x = pointer_->x - origin_.x, .y = pointer_->y - origin_.y});
  }
}

void HeadlessWindow::release_pointer() {
  pointer_calls.push_back({PointerCall::Release, {}, {}});
  confined_.reset();
}

void HeadlessWindow::warp_pointer(Point screen) {
  pointer_calls.push_back({PointerCall::Warp, {}, screen});
  // As on the desktop, a held pointer lands at the nearest point inside its rectangle, and the
  // warp arrives later as an ordinary move at the new place.
  const Point to = confined_ ? nearest_inside(*confined_, screen) : screen;
  pointer_ = to;
  push({.kind = EventKind::MouseMove, .x = to.x - origin_.x, .y = to.y - origin_.y});
}

namespace {

SDL_Surface* blank(Size s) {
  SDL_Surface* made =
      SDL_CreateRGBSurfaceWithFormat(0, std::max(1, s.w), std::max(1, s.h), 32, SDL_PIXELFORMAT_ARGB8888);
  if (made == nullptr) throw std::bad_alloc();
  SDL_FillRect(made, nullptr, 0xFF000000u);
  SDL_SetSurfaceBlendMode(made, SDL_BLENDMODE_NONE);
  return made;
}

}  // namespace

// A new client size gives a new, blank canvas, as a real window's framebuffer is replaced.
SDL_Surface* HeadlessWindow::canvas() {
  const Size want{std::max(1, client_.w) * scale_, std::max(1, client_.h) * scale_};
  if (!canvas_ || canvas_->w != want.w || canvas_->h != want.h) canvas_.reset(blank(want));
  return canvas_.get();
}

void HeadlessWindow::present(const std::vector<Rect>& changed) {
  ++presents;
  present_times.push_back(now_);
  last_presented = changed;
  if (!canvas_) return;
  if (!shown_ || shown_->w != canvas_->w || shown_->h != canvas_->h) shown_.reset(blank({canvas_->w, canvas_->h}));
  for (const Rect& r : changed) {
    SDL_Rect from{r.x, r.y, r.w, r.h};
    SDL_Rect to = from;
    SDL_BlitSurface(canvas_.get(), &from, shown_.get(), &to);
  }
}

void HeadlessWindow::alert(const std::string& title, const std::string& text) { alerts.push_back(title + ": " + text); }

void RecordingAudio::play(int voice, std::shared_ptr<const Pcm>, std::size_t from_frame, std::uint64_t due_ms) {
  calls.push_back({Call::Play, voice, from_frame, due_ms});
}

void RecordingAudio::stop(int voice) { calls.push_back({Call::Stop, voice, 0, now()}); }

}  // namespace platform::headless
