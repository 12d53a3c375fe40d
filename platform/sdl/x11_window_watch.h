// Noticing that another client destroyed the game window on X11 (`xdotool windowclose`, a
// session tearing down): without this, the next drawing request draws in a window that is
// gone and Xlib's default error handler ends the program with status 1. The window's
// DestroyNotify, and any X error that names the gone window, mark it destroyed instead, so
// the program can end as if the window had been closed.
// Needs SDL's X11 driver and libX11; on any other driver (Wayland) it does nothing.
#pragma once

#include <SDL.h>

#include <memory>

namespace platform::sdl::x11 {

// Takes X's errors in before SDL opens the display: SDL passes on to the handler it found
// there the errors it does not handle itself, and hands the display back to it when it
// closes the display, at which point errors about the gone window still arrive. Also makes
// Xlib safe to use from two threads (see CloseWatch).
void take_x_errors();
// Starts watching `window`, the program's one game window.
void watch_destruction(SDL_Window* window);
// Whether the watched window has been destroyed by someone else.
bool destroyed();
// Before SDL destroys a window that is already gone: SDL hides a window first and waits for
// X to report it unmapped, which X never does for a window that no longer exists; the
// report is queued for it here.
void before_destroy();
// After the game window was destroyed through SDL: takes X's answers in at once.
void settle();
// Whether `e` is X's word that the watched window was destroyed (it marks it destroyed).
bool reports_destruction(const SDL_Event& e);

// While a message box is up the program's thread waits for the box's process and nobody
// reads the game window's X connection, so a close through the window manager (WM_DELETE,
// which reaches only the window's own connection) or the window's destruction would go
// unheard until the box is dismissed. A CloseWatch reads that connection from a thread of its
// own meanwhile and calls `on_close` there at the first of the two; a destroyed window is
// marked destroyed first. The program's thread may use the connection again at any time.
class CloseWatch {
 public:
  // Watches nothing where the window is not an X window.
  CloseWatch(SDL_Window* window, void (*on_close)());
  ~CloseWatch();  // stops watching and waits for the thread
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;
  // Starts reading X. Called once the box's process is forked, so that the fork never finds
  // the watcher inside Xlib; it only writes to a descriptor, so a fork handler may call it.
  void begin();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::sdl::x11
