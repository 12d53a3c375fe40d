// The pointer's position asked of the X server.
#include "platform/sdl/x11_pointer.h"

#include <SDL_syswm.h>

namespace platform::sdl::x11 {

#if defined(SDL_VIDEO_DRIVER_X11)

std::optional<SDL_Point> pointer_in(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo reads this version first and fails if it is unset.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  // On False x and y come back 0, which would pass for the window's top left corner.
  if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y, &x, &y, &mask) ==
      False)
    return std::nullopt;  // on another screen
  // Counted from the window's origin: root_x 90 with its left edge at 100 gives x = -10.
  return SDL_Point{x, y};
}

#else

std::optional<SDL_Point> pointer_in(SDL_Window*) { return std::nullopt; }

#endif

}  // namespace platform::sdl::x11
