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
#include <vector>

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

// The game file a picture was loaded from, so that its sharper copies can be found beside it.
struct PictureFile {
  std::filesystem::path dir;
  std::string name;  // as the game asked for it
};

// A bitmap that never changes once made; copies share it. Each new bitmap gets a fresh id,
// so "the same picture again" is cheap to recognise when deciding whether to repaint.
class Picture {
 public:
  Picture() = default;
  explicit Picture(SurfacePtr surface, std::shared_ptr<const PictureFile> file = nullptr);

  bool empty() const { return !surface_; }
  SDL_Surface* surface() const { return surface_.get(); }
  int width() const { return surface_ ? surface_->w : 0; }
  int height() const { return surface_ ? surface_->h : 0; }
  std::uint64_t id() const { return id_; }
  // The colour of the bottom-left pixel: the transparent colour of a transparent image.
  std::uint32_t bottom_left() const;
  // The file it was loaded from; null for a bitmap made in the program.
  const PictureFile* file() const { return file_.get(); }

  // The same picture with its copy drawn at `scale` (2 or 3) times its size attached, for a
  // high-density window; copies of it carry the copy along.
  Picture with_copy(int scale, const Picture& copy) const;
  // The attached copy at `scale`, or null.
  const Picture* copy_at(int scale) const { return copy_ && copy_scale_ == scale ? copy_.get() : nullptr; }
  int copy_scale() const { return copy_scale_; }

 private:
  std::shared_ptr<SDL_Surface> surface_;
  std::shared_ptr<const PictureFile> file_;
  std::uint64_t id_ = 0;
  std::shared_ptr<const Picture> copy_;
  int copy_scale_ = 0;
};

// What `picture` looks like drawn at its natural size on a window of `scale` device pixels per
// logical one: itself at scale 1, its attached copy where that is `scale` times its size, or
// else the picture enlarged, each pixel made a `scale` × `scale` block.
Picture at_device_scale(const Picture& picture, int scale);

// On a high-density window (`scale` 2 or 3): `picture` with its copy drawn at `scale` times its
// size attached, read from beside the file it came from ("HUD_Standby@2x.bmp"), or from `name`
// in `dir` for a bitmap made in the program. A copy that is missing is not used; one that
// cannot be read, or is not `scale` times the picture's size, is skipped with one line on
// stderr naming it. At scale 1 nothing is read.
Picture with_device_copy(const Picture& picture, int scale);
Picture with_device_copy(const Picture& picture, int scale, const std::filesystem::path& dir, const std::string& name);

class PictureError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// No picture is taller than kLargestPictureSide. The widest the game has is the status strip
// drawn for a high-density desktop of scale 3, 3840 × 3 pixels wide.
inline constexpr int kLargestPictureSide = 8192;
inline constexpr int kLargestPictureWidth = 3840 * 3;

// Decodes picture bytes in the format named by `extension` (".bmp" or ".jpg", any case).
// Throws PictureError saying what is wrong with them.
Picture decode_picture(std::span<const std::uint8_t> bytes, const std::string& extension);

// Loads `name` from `dir`, matching the name with letter case ignored. Throws PictureError
// with a message that names the file.
Picture load_picture(const std::filesystem::path& dir, const std::string& name);

// Sharper copies: a picture drawn again at 2 and 3 times its size by the art generator, beside it
// in the game folder as "BG1@2x.jpg" and "BG1@3x.jpg". The game still loads and reports the
// picture itself; a copy only ever stands in for it when it is stretched.
inline constexpr int kSharperScales[] = {2, 3};
std::string sharper_name(const std::string& name, int scale);

// Which picture best paints a `w` x `h` picture stretched to `to_w` x `to_h`: 1 for the picture
// itself, or the scale of one of the `copies` at hand. That is the smallest copy at least as large
// as the stretched size, where one within an eighth of it counts (enlarging that little does not
// show), or else the largest; the picture itself whenever it is not enlarged.
int best_scale(int w, int h, int to_w, int to_h, const std::vector<int>& copies);

// Scales `from` to fill `to` (both ARGB8888): averaging the area each new pixel covers where it
// shrinks, and bilinear where it enlarges.
void resample(SDL_Surface& from, SDL_Surface& to);
// The same for a `from` in any pixel format; `to` is filled with black if it cannot be read.
void resample_any(SDL_Surface& from, SDL_Surface& to);
// How many times this thread has resampled a picture (for tests: the loop's thread never should
// while it paints).
std::uint64_t resamples_on_this_thread();

}  // namespace scene
