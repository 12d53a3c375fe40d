// The image element: shows a picture, stretched, centred or at its natural size, with the
// picture's bottom-left colour left unpainted when transparent. Stretching averages where it
// shrinks and is bilinear where it enlarges, from the picture's sharper copy where one fits; it
// is done on the picture worker, never while painting.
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

  void paint(SDL_Surface& frame, int scale) const override;
  void describe_look(std::vector<std::int64_t>& look) const override;

 private:
  // What a stretched picture is painted from at `scale` device pixels per logical one: the
  // picture scaled to the image's size once the worker has made it, and until then the sharper
  // copy that fits best so far, or the picture.
  scene::Picture stretched_from(int scale) const;
  // The picture shown at its natural size on the window's device pixels (picture.h).
  const scene::Picture& natural(int scale) const;

  // The picture at natural size on a high-density window, kept while the picture stays.
  mutable scene::Picture natural_;
  mutable std::uint64_t natural_of_ = 0;
  mutable int natural_scale_ = 1;
};

}  // namespace scene
