#include "scene/frame_strip.h"

#include "scene/image.h"

namespace scene {

FrameStrip::FrameStrip(const Picture& strip, int frame_width, int frame_height, int count)
    : width_(frame_width), height_(frame_height) {
  for (int k = 0; k < count; ++k) {
    SurfacePtr frame = make_surface(frame_width, frame_height);
    if (!strip.empty()) {
      SDL_Rect from{k * frame_width, 0, frame_width, frame_height};
      SDL_SetColorKey(strip.surface(), SDL_FALSE, 0);
      SDL_SetSurfaceBlendMode(strip.surface(), SDL_BLENDMODE_NONE);
      SDL_BlitSurface(strip.surface(), &from, frame.get(), nullptr);
    }
    frames_.emplace_back(std::move(frame));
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
