// Where the X server has the pointer now, asked of the server itself: SDL's own answer may be
// a position it saw before a warp it made, and a confinement applied around a pointer that is
// already outside it would hold it outside.
// Needs SDL's X11 driver and libX11; on any other driver it knows nothing.
#pragma once

#include <SDL.h>

#include <optional>

namespace platform::sdl::x11 {

// The pointer in `window`'s client coordinates (it may be outside the window), or nothing
// when `window` is not on an X server.
std::optional<SDL_Point> pointer_in(SDL_Window* window);

}  // namespace platform::sdl::x11
