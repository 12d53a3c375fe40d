// The Wayland pointer on a build without Wayland's client library or XFixes: there is none,
// and the pointer keeps its plain-X behaviour on a Wayland desktop.
#include "platform/sdl/wayland_pointer.h"

namespace platform::sdl {

std::unique_ptr<WaylandPointer> WaylandPointer::attach(SDL_Window*) { return nullptr; }

}  // namespace platform::sdl
