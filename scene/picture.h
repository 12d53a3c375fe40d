// Pictures: immutable bitmaps shared by value between images, and loading them from the
// game's .bmp and .jpg files.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace scene {

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// A new 32-bit ARGB surface, filled with opaque black, or left as it comes for a caller that
// writes every pixel. Throws std::bad_alloc on failure.
enum class Fill { Black, None };
SurfacePtr make_surface(int w, int h, Fill fill = Fill::Black);

// The colour of a surface's bottom-left pixel (0 for an empty one).
std::uint32_t bottom_left(const SDL_Surface& s);

// A bitmap that never changes once made; copies share it. Each new bitmap gets a fresh id,
// so "the same picture again" is cheap to recognise when deciding whether to repaint.
class Picture {
 public:
  Picture() = default;
  explicit Picture(SurfacePtr surface);

  bool empty() const { return !surface_; }
  SDL_Surface* surface() const { return surface_.get(); }
  int width() const { return surface_ ? surface_->w : 0; }
  int height() const { return surface_ ? surface_->h : 0; }
  std::uint64_t id() const { return id_; }
  // The colour of the bottom-left pixel: the transparent colour of a transparent image.
  std::uint32_t bottom_left() const;

 private:
  std::shared_ptr<SDL_Surface> surface_;
  std::uint64_t id_ = 0;
};

class PictureError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kLargestPictureSide = 8192;

// Decodes picture bytes in the format named by `extension` (".bmp" or ".jpg", any case).
// Throws PictureError saying what is wrong with them.
Picture decode_picture(std::span<const std::uint8_t> bytes, const std::string& extension);

// Loads `name` from `dir`, matching the name with letter case ignored. Throws PictureError
// with a message that names the file.
Picture load_picture(const std::filesystem::path& dir, const std::string& name);

}  // namespace scene
