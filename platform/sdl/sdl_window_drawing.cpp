// Drawing in the SDL2 window: on X11 the form paints straight into the window's framebuffer and
// only the rectangles it changed are handed to the display (SDL_UpdateWindowSurfaceRects;
// one shared-memory put per rectangle). Going through a renderer would load OpenGL
// (on these machines Mesa's software rasteriser): some 85 MB, 50 ms of start-up and several
// times the CPU per frame for the same pixels. SDL's Wayland driver has no framebuffer of its
// own; there the canvas is a surface of ours at the window's size in device pixels, its changed
// rectangles go into a streaming texture of that size, and the renderer shows it one texel per
// device pixel (SDL_WINDOW_ALLOW_HIGHDPI), as SDL's stand-in framebuffer would at scale 1.
// Needs: SDL_HINT_FRAMEBUFFER_ACCELERATION=0 on X11 (set before the window is made). Limits:
// SDL replaces the framebuffer after a resize, and a new canvas is made when the window's size
// or scale changes: the form then paints the new one whole.
#include <algorithm>

#include "platform/sdl/sdl_window.h"

namespace platform::sdl {

bool SdlWindow::open_renderer() {
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ != nullptr && canvas() != nullptr) return true;
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;  // its texture went with it
  texture_ = nullptr;
  return false;
}

// A window destroyed from outside has nothing left to draw in.
SDL_Surface* SdlWindow::canvas() {
  if (window_gone()) return nullptr;
  if (renderer_ == nullptr) return SDL_GetWindowSurface(window_);
  const Size logical = client_size();
  const int scale = device_scale();
  const int w = std::max(1, logical.w * scale), h = std::max(1, logical.h * scale);
  if (drawn_ != nullptr && drawn_->w == w && drawn_->h == h) return drawn_;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (drawn_ != nullptr) SDL_FreeSurface(drawn_);
  drawn_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (drawn_ == nullptr || texture_ == nullptr) {
    if (drawn_ != nullptr) SDL_FreeSurface(drawn_);
    drawn_ = nullptr;
    return nullptr;
  }
  SDL_FillRect(drawn_, nullptr, SDL_MapRGB(drawn_->format, 0, 0, 0));
  return drawn_;
}

void SdlWindow::present(const std::vector<Rect>& changed) {
  if (changed.empty() || window_gone()) return;
  if (renderer_ != nullptr) {
    if (drawn_ == nullptr || texture_ == nullptr) return;
    for (const Rect& r : changed) {
      const SDL_Rect at{r.x, r.y, r.w, r.h};
      const auto* first = static_cast<const Uint8*>(drawn_->pixels) + r.y * drawn_->pitch + r.x * 4;
      SDL_UpdateTexture(texture_, &at, first, drawn_->pitch);
    }
    // What the renderer shows afterwards is undefined: the whole texture goes out every time.
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    return;
  }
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
