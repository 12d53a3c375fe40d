// The real desktop on SDL2: one resizable window, its event pump, a steady clock, pointer
// confinement and warping, drawing straight into the window's own framebuffer (shared
// memory with the X server; no OpenGL) and presenting only the changed rectangles, message
// boxes.
// Needs SDL2 with a real video driver (x11 or wayland); refuses SDL's invisible drivers.
// Limits: confinement uses SDL_SetWindowMouseRect, which the X server drops while the window
// lacks focus and SDL enforces only for a focused window; it is set afresh when focus returns,
// and a pointer outside the rectangle when it is set is brought to its nearest point inside. On SDL's Wayland driver
// the window draws through a renderer (SDL has no other way there), or moves to Xwayland where it cannot; on a Wayland
// desktop, natively or through Xwayland, WaylandPointer keeps the pointer's rules. A warp while the pointer is held
// lands at the nearest point inside the held rectangle. On a Wayland desktop that scales (output scale 2 or 3) the
// window is high-density aware and draws at device resolution; everything else stays in logical pixels. On X11 it
// draws one pixel per X pixel: SDL does not scale there. A window destroyed from outside ends the game like a close (on
// X11; see x11_window_watch.h).
#pragma once

#include <SDL.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/wayland_pointer.h"
#include "platform/sdl/x11_quiet_wait.h"

namespace platform::sdl {

class DisplayError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct WindowSettings {
  std::string title;
  Size client{640, 460};
  Point position{0, 0};
  SDL_Surface* icon = nullptr;  // borrowed; may be null
  // On Wayland, the app id docks match the window to its desktop entry by; a player's own
  // SDL_VIDEO_WAYLAND_WMCLASS wins. (On X the window's class is the program's name.)
  std::string wayland_app_id;
};

class SdlWindow final : public Window {
 public:
  // Initialises SDL video; throws DisplayError when there is no display to open.
  explicit SdlWindow(const WindowSettings& settings);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void show();

  std::uint64_t now_ms() override;
  std::optional<Event> wait_event(std::optional<std::uint64_t> deadline, std::uint64_t input_from) override;
  std::optional<Event> poll_event() override;
  Size client_size() override;
  int device_scale() override;
  Size outer_size() override;
  Point client_origin() override;
  void confine_pointer(const Rect& screen) override;
  void release_pointer() override;
  void warp_pointer(Point screen) override;
  SDL_Surface* canvas() override;
  void present(const std::vector<Rect>& changed) override;
  double refresh_period_ms() override;
  void alert(const std::string& title, const std::string& text) override;

 private:
  std::optional<Event> translate(const SDL_Event& e);
  // When SDL took the event from the display, on now_ms()'s clock.
  std::uint64_t stamp_of(const SDL_Event& e);
  void open(const WindowSettings& settings);
  // Destroyed by another client: nothing more is drawn, and the loop is told once to quit.
  bool window_gone();
  // Hands the held rectangle to SDL afresh and brings a pointer outside it to its nearest point.
  void hold();
  std::optional<Event> gone_event();
  // Drawing through a renderer of our own (Wayland): false with SDL's error where it cannot.
  bool open_renderer();

  SDL_Window* window_ = nullptr;
  SDL_Cursor* cursor_ = nullptr;
  std::optional<SDL_Rect> confined_;                 // the rectangle last handed to SDL, window-relative
  std::vector<SDL_Rect> present_rects_;              // reused from frame to frame
  std::unique_ptr<WaylandPointer> wayland_pointer_;  // null but on a Wayland desktop
  bool told_gone_ = false;
  // On Wayland the canvas is a surface of ours, shown through a streaming texture of its size:
  // SDL 2.26's own framebuffer there is as large as the window in logical pixels, and a
  // high-density desktop would enlarge it.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Surface* drawn_ = nullptr;
  // Waits for timers sleep on the X connection itself, and SDL looks at least this often (SDL
  // holds a focus change back 200 ms and hands it out at a later look).
  static constexpr std::uint64_t kSdlLooksAtLeastEveryMs = 200;
  x11::QuietWait quiet_wait_{nullptr};
  std::uint64_t sdl_looked_ms_ = 0;
};

// Shows a message box with no parent window, and prints the same line on stderr.
void report_startup_failure(const std::string& title, const std::string& text);

}  // namespace platform::sdl
