// The desktop's twin for tests: a manual clock, scripted events, and a record of every
// pointer call, message box and present. Needs SDL only for its surface type. Like a real
// window it shows only the rectangles presented: the canvas is painted into, and each present
// copies its rectangles onto the picture the player would see (`last_frame`).
// Limits: the pointer is only where the test's events and the warps put it; a warp lands at the
// nearest point inside the confinement, and a confinement brings a pointer outside it to its
// nearest point inside, as on the desktop, but scripted moves are not held.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::headless {

class HeadlessWindow final : public Window {
 public:
  struct PointerCall {
    enum Kind { Confine, Release, Warp } kind;
    Rect rect;    // Confine
    Point point;  // Warp
  };

  // At `scale` 2 or 3 the window stands for one on a high-density desktop: sizes, events and
  // pointer calls stay in logical pixels, the canvas and what is shown are in device pixels.
  explicit HeadlessWindow(Size client = {640, 460}, int scale = 1);

  // The test's side.
  void set_time(std::uint64_t ms) { now_ = ms; }
  // An event that happens now (stamped by `stamps`, the window's clock unless set).
  void push(Event e);
  // An event that happens at `ms`: it is there to be taken once the clock reaches it.
  void push_at(std::uint64_t ms, Event e);
  // The clock events pushed now are stamped with (the pointer's moves after a warp, say).
  std::function<std::uint64_t()> stamps;
  void set_client_size(Size s) { client_ = s; }
  void set_frame(int left, int top, int right, int bottom);
  void set_origin(Point p) { origin_ = p; }

  void set_refresh_period_ms(double ms) { refresh_ms_ = ms; }

  std::vector<PointerCall> pointer_calls;
  std::vector<std::string> alerts;
  int presents = 0;
  std::vector<std::uint64_t> present_times;  // the clock at each present
  std::vector<Rect> last_presented;          // the rectangles of the latest present
  // What the player sees: every presented rectangle of the canvas, nothing else.
  SDL_Surface* last_frame() { return shown_.get(); }

  // Window
  std::uint64_t now_ms() override { return now_; }
  std::optional<Event> wait_event(std::optional<std::uint64_t> deadline, std::uint64_t input_from) override;
  std::optional<Event> poll_event() override;
  Size client_size() override { return client_; }
  int device_scale() override { return scale_; }
  Size outer_size() override;
  Point client_origin() override { return origin_; }
  void confine_pointer(const Rect& screen) override;
  void release_pointer() override;
  void warp_pointer(Point screen) override;
  SDL_Surface* canvas() override;
  void present(const std::vector<Rect>& changed) override;
  double refresh_period_ms() override { return refresh_ms_; }
  void alert(const std::string& title, const std::string& text) override;

 private:
  std::uint64_t now_ = 0;
  Size client_;
  int scale_ = 1;
  Point origin_{0, 0};
  int frame_left_ = 0, frame_top_ = 0, frame_right_ = 0, frame_bottom_ = 0;
  std::optional<Rect> confined_;  // screen coordinates
  std::optional<Point> pointer_;  // where the last delivered event or warp put it, on screen
  std::deque<Event> queue_;
  double refresh_ms_ = 1000.0 / 60.0;
  struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  };
  std::unique_ptr<SDL_Surface, SurfaceFree> canvas_;
  std::unique_ptr<SDL_Surface, SurfaceFree> shown_;
};

// A sound device that records what it was asked to play.
class RecordingAudio final : public Audio {
 public:
  struct Call {
    enum Kind { Play, Stop } kind;
    int voice;
    std::size_t from_frame;
    std::uint64_t at_ms;  // a start's due time; a stop's moment on the clock `stamps` gives
  };
  explicit RecordingAudio(Window& clock) : clock_(clock) {}
  void play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame, std::uint64_t due_ms) override;
  void stop(int voice) override;
  std::vector<Call> calls;
  // The clock calls are stamped with: the window's unless set (the form's, say).
  std::function<std::uint64_t()> stamps;

 private:
  std::uint64_t now() { return stamps ? stamps() : clock_.now_ms(); }
  Window& clock_;
};

}  // namespace platform::headless
