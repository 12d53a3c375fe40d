// The pointer on a Wayland desktop, where SDL alone cannot keep the game's pointer rules.
// Natively no client may warp the pointer, and SDL's Wayland driver drops the warp: the
// pointer is locked to the window for an instant with a hint of where it stands, and when
// the lock ends the compositor puts it there (sway and every wlroots compositor, GNOME's
// mutter and KDE's KWin honour the hint; the pointer-constraints protocol invites it).
// Through Xwayland an X warp or pointer barrier moves and holds only the X server's own
// pointer, not the one the player sees: Xwayland follows a warp only while the pointer is
// hidden, and then it locks the pointer and feeds the X server relative motion, which the
// barriers hold. So during a game the pointer is hidden there (the ship, centred on it,
// shows where it is), every warp is made hidden, and when the game frees the pointer it is
// shown again where the game had it (not on KDE: Xwayland's lock names no region, and there
// KWin then drops the hint, so the pointer shows where the launch took it).
// Needs libwayland-client, the pointer-constraints protocol, Xlib, XFixes and XRandR to build;
// without them attach() gives null and the pointer keeps its plain-X behaviour.
// Limits: a compositor lets only the window with the focus lock the pointer.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <memory>

namespace platform::sdl {

class WaylandPointer {
 public:
  // The helper for a window on a Wayland desktop (native or through Xwayland); null on a
  // plain X server, which needs none.
  static std::unique_ptr<WaylandPointer> attach(SDL_Window* window);
  virtual ~WaylandPointer() = default;

  // After SDL was given the rectangle that holds the pointer, and after it was lifted.
  virtual void confined() {}
  virtual void released() {}
  // Moves the pointer to a point of the client area; the game gets the pointer-move event
  // that a warp makes on X. SDL's own rectangle must be lifted around it.
  virtual void warp(int x, int y) = 0;
};

// The two kinds, for attach().
std::unique_ptr<WaylandPointer> native_wayland_pointer(SDL_Window* window, const SDL_SysWMinfo& info);
std::unique_ptr<WaylandPointer> xwayland_pointer(SDL_Window* window, const SDL_SysWMinfo& info);

}  // namespace platform::sdl
