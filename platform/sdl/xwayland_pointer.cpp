// The pointer through Xwayland: hidden with XFixes from the launch's warp (Xwayland follows
// a warp only while the pointer is hidden, by leaving a hint for the compositor where the
// pointer is to appear) and while the game holds it (Xwayland then locks the pointer the
// player sees and moves the X pointer by relative motion, which the X server's barriers hold
// to the play area); shown again where the game had it when the game frees it.
// On a plain X server attach() gives null: warps and barriers work there as they are.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

#include "platform/sdl/wayland_pointer.h"

namespace platform::sdl {

namespace {

class HiddenXPointer final : public WaylandPointer {
 public:
  HiddenXPointer(SDL_Window* window, Display* display, ::Window xwindow)
      : window_(window), display_(display), xwindow_(xwindow) {}

  ~HiddenXPointer() override {
    if (hidden_) show();
  }

  void confined() override {
    if (hidden_) return;
    // The grab confines the pointer to the window at the compositor; hidden, it is locked.
    SDL_SetWindowGrab(window_, SDL_TRUE);
    hide();
  }

  void released() override {
    if (!hidden_) return;
    // Xwayland shows the pointer at the last warp's place: warp to where it stands now.
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (XQueryPointer(display_, xwindow_, &root, &child, &root_x, &root_y, &x, &y, &mask))
      XWarpPointer(display_, None, xwindow_, 0, 0, 0, 0, x, y);
    show();
    SDL_SetWindowGrab(window_, SDL_FALSE);
  }

  // A warp comes only in a game, so the pointer stays hidden until the game frees it (shown
  // again at once, Xwayland can leave it invisible until it next enters the window).
  void warp(int x, int y) override {
    if (!hidden_) hide();
    SDL_WarpMouseInWindow(window_, x, y);
  }

 private:
  void hide() {
    XFixesHideCursor(display_, xwindow_);
    XFlush(display_);
    hidden_ = true;
  }
  void show() {
    XFixesShowCursor(display_, xwindow_);
    XFlush(display_);
    hidden_ = false;
  }

  SDL_Window* window_;
  Display* display_;
  ::Window xwindow_;
  bool hidden_ = false;
};

// Xwayland names its outputs after itself ("XWAYLAND0", ...); newer ones also announce an
// extension of that name.
bool is_xwayland(Display* display, ::Window window) {
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error) == True) return true;
  if (XRRQueryExtension(display, &event, &error) != True) return false;
  XRRScreenResources* screen = XRRGetScreenResourcesCurrent(display, window);
  if (screen == nullptr) return false;
  bool found = false;
  for (int i = 0; i < screen->noutput && !found; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(display, screen, screen->outputs[i]);
    if (output == nullptr) continue;
    found = output->name != nullptr && std::strncmp(output->name, "XWAYLAND", 8) == 0;
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(screen);
  return found;
}

}  // namespace

std::unique_ptr<WaylandPointer> xwayland_pointer(SDL_Window* window, const SDL_SysWMinfo& info) {
  Display* display = info.info.x11.display;
  int event = 0, error = 0;
  if (display == nullptr || !is_xwayland(display, info.info.x11.window) ||
      !XFixesQueryExtension(display, &event, &error))
    return nullptr;
  return std::make_unique<HiddenXPointer>(window, display, info.info.x11.window);
}

}  // namespace platform::sdl
