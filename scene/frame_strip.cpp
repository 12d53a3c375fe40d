/*
 * Frames are cut from the strip on demand and kept in a cache that the const lookup fills, so an
 * empty entry means "not cut yet" and later calls hand out the stored picture.
 */
#include "scene/frame_strip.h"

#include <algorithm>

#include "scene/image.h"

namespace scene {

namespace {

Picture cut(const Picture& strip, int k, int w, int h) {
  SurfacePtr frame = make_surface(w, h);
  if (!strip.empty()) {
    SDL_Rect from{k * w, 0, w, h};
    // With the colour key and blending off, the blit copies the pixels exactly as they stand; for
    // frames 40 wide, k = 2 copies from x = 80.
    SDL_SetColorKey(strip.surface(), SDL_FALSE, 0);
    SDL_SetSurfaceBlendMode(strip.surface(), SDL_BLENDMODE_NONE);
    SDL_BlitSurface(strip.surface(), &from, frame.get(), nullptr);
  }
  return Picture(std::move(frame));
}

}  // namespace

FrameStrip::FrameStrip(const Picture& strip, int frame_width, int frame_height, int count)
    : width_(frame_width),
      height_(frame_height),
      strip_(strip),
      frames_(static_cast<std::size_t>(std::max(0, count))) {}

bool FrameStrip::GetBitmap(int k, Picture& bitmap) const {
  if (k < 0 || k >= Count()) return false;
  Picture& frame = frames_[static_cast<std::size_t>(k)];
  if (frame.empty()) {
    frame = cut(strip_, k, width_, height_);
    const int scale = strip_.copy_scale();
    if (const Picture* dense = scale > 1 ? strip_.copy_at(scale) : nullptr)
      frame = frame.with_copy(scale, cut(*dense, k, width_ * scale, height_ * scale));
    // An uncut frame still needs the strip, so it goes only when no entry is empty.
    if (std::none_of(frames_.begin(), frames_.end(), [](const Picture& f) { return f.empty(); })) strip_ = Picture();
  }
  bitmap = frame;
  return true;
}

void show_frame(const FrameStrip& strip, int k, Image& scratch, Image& sprite) {
  strip.GetBitmap(k, scratch.Picture);
  sprite.Picture = scratch.Picture;
}

}  // namespace scene
