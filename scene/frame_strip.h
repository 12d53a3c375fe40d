// The frame strip: a numbered set of equally sized frames on a black background.
#pragma once

#include <string>
#include <vector>

#include "scene/picture.h"

namespace scene {

class FrameStrip {
 public:
  FrameStrip() = default;
  // A strip bitmap (frames side by side, left to right) of `count` frames. A copy of the strip
  // drawn at a larger scale, attached to it (picture.h), is cut too, and each frame carries its
  // own copy. Each frame is cut the first time it is asked for (a window is built sooner), and
  // the strip let go once all of them are.
  FrameStrip(const Picture& strip, int frame_width, int frame_height, int count);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(frames_.size()); }

  // Frame k into `bitmap`, the same picture every time. An index outside the strip changes
  // nothing and returns false.
  bool GetBitmap(int k, Picture& bitmap) const;

 private:
  int width_ = 0;
  int height_ = 0;
  mutable Picture strip_;
  mutable std::vector<Picture> frames_;
};

class Image;

// Shows frame k of a strip on a sprite through its scratch image: the frame goes into the
// scratch picture and the sprite gets that picture (the old one again if k is outside).
void show_frame(const FrameStrip& strip, int k, Image& scratch, Image& sprite);

}  // namespace scene
