// Drawing in the SDL2 window: the form paints straight into the window's framebuffer and
// only the rectangles it changed are handed to the display (SDL_UpdateWindowSurfaceRects;
// on X11 one shared-memory put per rectangle). Going through a renderer would load OpenGL
// (on these machines Mesa's software rasteriser): some 85 MB, 50 ms of start-up and several
// times the CPU per frame for the same pixels. Another way of drawing for a backend without a
// software framebuffer belongs here, behind the same three calls.
// Needs: SDL_HINT_FRAMEBUFFER_ACCELERATION=0 (set before the window is made). Limits: SDL
// replaces the framebuffer after a resize, and the form then paints the new one whole.
#include "platform/sdl/sdl_window.h"

namespace platform::sdl {

// A window destroyed from outside has nothing left to draw in.
SDL_Surface* SdlWindow::canvas() { return window_gone() ? nullptr : SDL_GetWindowSurface(window_); }

void SdlWindow::present(const std::vector<Rect>& changed) {
  if (changed.empty() || window_gone()) return;
  present_rects_.clear();
  for (const Rect& r : changed) present_rects_.push_back({r.x, r.y, r.w, r.h});
  SDL_UpdateWindowSurfaceRects(window_, present_rects_.data(), static_cast<int>(present_rects_.size()));
}

// The display the window is on, as SDL reports it; a display that does not say is taken as 60 Hz.
double SdlWindow::refresh_period_ms() {
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
    return 1000.0 / mode.refresh_rate;
  return 1000.0 / 60.0;
}

}  // namespace platform::sdl
