// fontconfig chooses the face, SDL2_ttf draws it.
#include "scene/font.h"

#include <fontconfig/fontconfig.h>

#include <stdexcept>

namespace scene {

namespace {

// Asks fontconfig for the nearest face, so a family that is not installed normally still yields a
// file, that of a substitute. The substitutions must come before the match, since they fill in the
// configured alternatives and defaults.
std::string match_font_file(const std::string& family, bool bold) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  FcChar8* path = nullptr;
  // The path belongs to the match, so it is copied before the pattern is destroyed.
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
    file = reinterpret_cast<const char*>(path);
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  if (file.empty()) throw std::runtime_error("no font found for \"" + family + "\"");
  return file;
}

}  // namespace

Font::Font(const std::string& family, bool bold, int pixel_size)
    : file_(match_font_file(family, bold)), pixel_size_(pixel_size) {
  if (TTF_WasInit() == 0 && TTF_Init() != 0)
    throw std::runtime_error(std::string("cannot start the font renderer: ") + TTF_GetError());
  font_ = TTF_OpenFont(file_.c_str(), pixel_size);
  if (font_ == nullptr) throw std::runtime_error("cannot open the font " + file_ + ": " + TTF_GetError());
}

Font::~Font() {
  if (scaled_ != nullptr) TTF_CloseFont(scaled_);
  if (font_ != nullptr) TTF_CloseFont(font_);
}

// Keeps one enlarged face besides the base one: size 11 at scale 2 opens at 22, and a later scale
// 3 replaces it with 33. The old face is closed only once the new one has opened, so a failure
// leaves the cache intact.
TTF_Font* Font::at_scale(int scale) const {
  if (scale <= 1) return font_;
  if (scaled_ == nullptr || scaled_scale_ != scale) {
    TTF_Font* opened = TTF_OpenFont(file_.c_str(), pixel_size_ * scale);
    if (opened == nullptr) return nullptr;
    if (scaled_ != nullptr) TTF_CloseFont(scaled_);
    scaled_ = opened;
    scaled_scale_ = scale;
  }
  return scaled_;
}

// A failure at any step gives an empty picture, not an exception.
Picture Font::render(const std::string& text, SDL_Color colour, int scale) const {
  if (text.empty()) return {};
  TTF_Font* face = at_scale(scale);
  if (face == nullptr) return {};
  SDL_Surface* drawn = TTF_RenderUTF8_Blended(face, text.c_str(), colour);
  if (drawn == nullptr) return {};
  // Frees the drawn surface on every return, once the ARGB copy is made.
  SurfacePtr owned(drawn);
  SurfacePtr argb(SDL_ConvertSurfaceFormat(owned.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  if (!argb) return {};
  SDL_SetSurfaceBlendMode(argb.get(), SDL_BLENDMODE_BLEND);
  return Picture(std::move(argb));
}

}  // namespace scene
