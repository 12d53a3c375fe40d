// The game window's destruction seen through its X events and X errors.
#include "platform/sdl/x11_window_watch.h"

#include <SDL_syswm.h>

#include <atomic>

namespace platform::sdl::x11 {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// Xlib calls its error handler as a plain function: what it needs sits at file scope.
std::atomic<bool> gone{false};
::Window watched = 0;
Display* display_of_watched = nullptr;
XErrorHandler before = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  const bool about_ours = error->resourceid == watched && watched != 0;
  if (about_ours && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    gone = true;
    return 0;
  }
  if (gone && about_ours) return 0;  // whatever else was still asked of the gone window
  return before != nullptr ? before(display, error) : 0;
}

}  // namespace

void take_x_errors() {
  const XErrorHandler previous = XSetErrorHandler(on_x_error);
  if (previous != on_x_error) before = previous;
}

void watch_destruction(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11) return;
  watched = info.info.x11.window;
  display_of_watched = info.info.x11.display;
  gone = false;
  // SDL hands X events through to us only when asked; the destruction comes as one of them.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool destroyed() { return gone; }

void before_destroy() {
  if (!gone || display_of_watched == nullptr) return;
  XEvent unmapped{};
  unmapped.xunmap.type = UnmapNotify;
  unmapped.xunmap.display = display_of_watched;
  unmapped.xunmap.event = watched;
  unmapped.xunmap.window = watched;
  XPutBackEvent(display_of_watched, &unmapped);
}

void settle() {
  if (display_of_watched != nullptr) XSync(display_of_watched, False);
  display_of_watched = nullptr;
}

bool reports_destruction(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify || watched == 0 || x.xdestroywindow.window != watched) return false;
  gone = true;
  return true;
}

#else

void take_x_errors() {}
void watch_destruction(SDL_Window*) {}
bool destroyed() { return false; }
void before_destroy() {}
void settle() {}
bool reports_destruction(const SDL_Event&) { return false; }

#endif

}  // namespace platform::sdl::x11
