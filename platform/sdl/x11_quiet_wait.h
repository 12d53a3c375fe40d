// Sleeping on the X connection until an event comes or a deadline passes, without SDL's event
// pump. Each time SDL waits it first pumps X: a dozen reads of the socket that find nothing,
// flushes and clock reads, about 100 µs of CPU on these machines. A timer that wakes the loop
// twenty times a second for a sprite nobody sees (the hidden mine) then costs the game as much
// as its music. When SDL's own queue is empty and Xlib has read everything the connection
// holds, a plain poll() on the connection tells as much as SDL's wait would.
// Needs SDL's X11 driver and libX11; on any other driver (Wayland) it never waits, and the
// caller waits through SDL as before.
#pragma once

#include <SDL.h>

namespace platform::sdl::x11 {

class QuietWait {
 public:
  // For the game window; does nothing on a window that is not on an X server.
  explicit QuietWait(SDL_Window* window);

  // Waits up to `timeout_ms` for the X connection. True: the time passed and nothing came,
  // so SDL has nothing to report either. False: SDL must look (something came, a signal
  // broke the wait, SDL's queue already holds events, or this is no X window); it may have
  // waited part of the time.
  bool nothing_came(int timeout_ms);

 private:
  void* display_ = nullptr;  // the X Display SDL opened; null off X11
};

}  // namespace platform::sdl::x11
