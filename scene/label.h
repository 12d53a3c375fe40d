// The label element: a caption in the form's design font, centred in a fixed box.
#pragma once

#include <string>

#include "scene/element.h"
#include "scene/picture.h"

namespace scene {

class Font;

class Label : public Element {
 public:
  using Element::Element;

  std::string Caption;
  SDL_Color Color{0, 0, 0, 255};
  bool Centered = false;
  bool Transparent = true;
  SDL_Color Background{240, 240, 240, 255};
  const scene::Font* Font = nullptr;  // no font: the label is storage only and paints nothing

  void paint(SDL_Surface& frame, int scale) const override;
  void describe_look(std::vector<std::int64_t>& look) const override;

 private:
  mutable scene::Picture text_;
  mutable std::string text_of_;
  mutable int text_scale_ = 1;
};

}  // namespace scene
