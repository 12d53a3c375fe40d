#include "scene/frame_strip.h"

#include "scene/image.h"

namespace scene {

namespace {

Picture cut(const Picture& strip, int k, int w, int h) {
  SurfacePtr frame = make_surface(w, h);
  if (!strip.empty()) {
    SDL_Rect from{k * w, 0, w, h};
    SDL_SetColorKey(strip.surface(), SDL_FALSE, 0);
    SDL_SetSurfaceBlendMode(strip.surface(), SDL_BLENDMODE_NONE);
    SDL_BlitSurface(strip.surface(), &from, frame.get(), nullptr);
  }
  return Picture(std::move(frame));
}

}  // namespace

FrameStrip::FrameStrip(const Picture& strip, int frame_width, int frame_height, int count)
    : width_(frame_width), height_(frame_height) {
  const int scale = strip.copy_scale();
  const Picture* dense = scale > 1 ? strip.copy_at(scale) : nullptr;
  for (int k = 0; k < count; ++k) {
    Picture frame = cut(strip, k, frame_width, frame_height);
    if (dense != nullptr) frame = frame.with_copy(scale, cut(*dense, k, frame_width * scale, frame_height * scale));
    frames_.push_back(std::move(frame));
  }
}

bool FrameStrip::GetBitmap(int k, Picture& bitmap) const {
  if (k < 0 || k >= Count()) return false;
  bitmap = frames_[static_cast<std::size_t>(k)];
  return true;
}

void show_frame(const FrameStrip& strip, int k, Image& scratch, Image& sprite) {
  strip.GetBitmap(k, scratch.Picture);
  sprite.Picture = scratch.Picture;
}

}  // namespace scene
