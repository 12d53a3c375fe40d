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
  // The text in one colour on a transparent background (an empty text gives an empty picture).
  Picture render(const std::string& text, SDL_Color colour) const;

 private:
  std::string file_;
  TTF_Font* font_ = nullptr;
};

}  // namespace scene
