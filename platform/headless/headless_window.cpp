// The headless window: events come from the test's queue, time from the test's clock.
#include "platform/headless/headless_window.h"

namespace platform::headless {

HeadlessWindow::HeadlessWindow(Size client) : client_(client) {}

void HeadlessWindow::set_frame(int left, int top, int right, int bottom) {
  frame_left_ = left;
  frame_top_ = top;
  frame_right_ = right;
  frame_bottom_ = bottom;
}

Size HeadlessWindow::outer_size() {
  return {client_.w + frame_left_ + frame_right_, client_.h + frame_top_ + frame_bottom_};
}

std::optional<Event> HeadlessWindow::wait_event(std::optional<std::uint64_t> deadline) {
  if (auto e = poll_event()) return e;
  if (deadline && *deadline > now_) now_ = *deadline;
  return std::nullopt;
}

std::optional<Event> HeadlessWindow::poll_event() {
  if (queue_.empty()) return std::nullopt;
  Event e = queue_.front();
  queue_.pop_front();
  return e;
}

void HeadlessWindow::confine_pointer(const Rect& screen) {
  pointer_calls.push_back({PointerCall::Confine, screen, {}});
  confined_ = screen;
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
  push({.kind = EventKind::MouseMove, .x = to.x - origin_.x, .y = to.y - origin_.y});
}

void HeadlessWindow::present(SDL_Surface& frame) {
  ++presents;
  last_frame_.reset(SDL_DuplicateSurface(&frame));
}

void HeadlessWindow::alert(const std::string& title, const std::string& text) {
  alerts.push_back(title + ": " + text);
}

void RecordingAudio::play(int voice, std::shared_ptr<const Pcm>, std::size_t from_frame) {
  calls.push_back({Call::Play, voice, from_frame, clock_.now_ms()});
}

void RecordingAudio::stop(int voice) { calls.push_back({Call::Stop, voice, 0, clock_.now_ms()}); }

}  // namespace platform::headless
