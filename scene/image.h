// The image element: shows a picture, stretched, centred or at its natural size, with the
// picture's bottom-left colour left unpainted when transparent. Stretching averages where it
// shrinks and is bilinear where it enlarges, from the picture's sharper copy where one fits.
#pragma once

#include "scene/element.h"
#include "scene/picture.h"

namespace scene {

class Image : public Element {
 public:
  using Element::Element;

  scene::Picture Picture;
  bool Transparent = false;
  bool Stretch = false;
  bool Center = false;

  void paint(SDL_Surface& frame) const override;
  void describe_look(std::vector<std::int64_t>& look) const override;

 private:
  // What a stretched picture is painted from: its sharper copy that fits, once there is one.
  scene::Picture stretched_from() const;

  // The picture scaled to the element's size, kept until either changes; a new picture at the
  // same size is stretched into the same pixels.
  mutable SurfacePtr stretched_;
  mutable std::uint64_t stretched_from_ = 0;
};

}  // namespace scene
