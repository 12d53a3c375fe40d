// The quiet wait on the X connection; see x11_quiet_wait.h.
#include "platform/sdl/x11_quiet_wait.h"

#include <SDL_syswm.h>
#include <poll.h>

namespace platform::sdl::x11 {

#if defined(SDL_VIDEO_DRIVER_X11)

QuietWait::QuietWait(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
    display_ = info.info.x11.display;
}

bool QuietWait::nothing_came(int timeout_ms) {
  if (display_ == nullptr) return false;
  // Anything already in SDL's queue (an event pushed by the game itself, say) is SDL's to give.
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 0) return false;
  auto* display = static_cast<Display*>(display_);
  // Sends what was drawn and reads what the connection holds; what it read waits in Xlib's
  // queue, where poll() would not see it.
  if (XPending(display) != 0) return false;
  pollfd connection{.fd = ConnectionNumber(display), .events = POLLIN, .revents = 0};
  return poll(&connection, 1, timeout_ms) == 0;
}

#else

QuietWait::QuietWait(SDL_Window*) {}
bool QuietWait::nothing_came(int) { return false; }

#endif

}  // namespace platform::sdl::x11
