// A typeface picked by fontconfig, the way a desktop picks one for a family name that may not
// be installed ("Tahoma" becomes DejaVu Sans on a plain Debian machine).
#pragma once

#include <SDL_ttf.h>

#include <memory>
#include <string>

#include "scene/picture.h"

namespace scene {

class Font {
 public:
  // Throws std::runtime_error when no face can be found or opened.
  Font(const std::string& family, bool bold, int pixel_size);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::string& file() const { return file_; }
  // The text in one colour on a transparent background (an empty text gives an empty picture),
  // at `scale` times the pixel size for a high-density window: the face is opened at that size
  // the first time it is asked for.
  Picture render(const std::string& text, SDL_Color colour, int scale = 1) const;

 private:
  TTF_Font* at_scale(int scale) const;

  std::string file_;
  int pixel_size_ = 0;
  TTF_Font* font_ = nullptr;
  mutable TTF_Font* scaled_ = nullptr;
  mutable int scaled_scale_ = 1;
};

}  // namespace scene
