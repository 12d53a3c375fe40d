// Picture bitmaps and the game's picture files. The format comes from the extension, and
// the header's dimensions are checked before anything is decoded, so a lying header cannot
// make us allocate a giant bitmap.
#include "scene/picture.h"

#include <SDL_image.h>

#include <atomic>
#include <new>

#include "scene/file_lookup.h"

namespace scene {

namespace {

std::atomic<std::uint64_t> next_picture_id{1};

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

struct Dimensions {
  long long w = 0;
  long long h = 0;
};

Dimensions bmp_dimensions(std::span<const std::uint8_t> b) {
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') throw PictureError("is not a Windows bitmap");
  const std::uint32_t header = le32(b, 14);
  if (header == 12) return {le16(b, 18), le16(b, 20)};  // the old OS/2 header
  if (header < 40) throw PictureError("has a damaged bitmap header");
  const auto w = static_cast<std::int32_t>(le32(b, 18));
  const auto h = static_cast<std::int32_t>(le32(b, 22));
  return {w, h < 0 ? -static_cast<long long>(h) : h};
}

Dimensions jpeg_dimensions(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) throw PictureError("is not a JPEG picture");
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) throw PictureError("has a damaged JPEG header");
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::size_t length = be16(b, at + 2);
    const bool frame_header = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame_header) {
      if (length < 8 || at + 9 > b.size()) break;
      return {be16(b, at + 7), be16(b, at + 5)};
    }
    if (length < 2) break;
    at += 2 + length;
  }
  throw PictureError("has a damaged JPEG header");
}

// A whole JPEG ends with its end-of-image marker. The decoder would quietly paint the rest of
// a cut-off file grey, so a picture without one is refused. (Inside the compressed data a 0xFF
// byte is always followed by 0x00 or a restart marker, so 0xFF 0xD9 cannot occur by chance.)
bool jpeg_is_whole(std::span<const std::uint8_t> b) {
  const std::size_t from = b.size() > 1024 ? b.size() - 1024 : 0;
  for (std::size_t at = b.size(); at >= from + 2; --at)
    if (b[at - 2] == 0xFF && b[at - 1] == 0xD9) return true;
  return false;
}

SurfacePtr to_argb(SDL_Surface* decoded) {
  SurfacePtr original(decoded);
  SurfacePtr converted(SDL_ConvertSurfaceFormat(original.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  if (!converted) throw PictureError(std::string("cannot be converted: ") + SDL_GetError());
  SDL_SetSurfaceBlendMode(converted.get(), SDL_BLENDMODE_NONE);
  return converted;
}

}  // namespace

SurfacePtr make_surface(int w, int h, Fill fill) {
  SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, std::max(w, 1), std::max(h, 1), 32, SDL_PIXELFORMAT_ARGB8888));
  if (!s) throw std::bad_alloc();
  if (fill == Fill::Black) SDL_FillRect(s.get(), nullptr, 0xFF000000u);
  SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_NONE);
  return s;
}

Picture::Picture(SurfacePtr surface) : surface_(surface.release(), SurfaceFree{}), id_(next_picture_id++) {}

std::uint32_t bottom_left(const SDL_Surface& s) {
  if (s.w <= 0 || s.h <= 0) return 0;
  const auto* row = static_cast<const std::uint8_t*>(s.pixels) +
                    static_cast<std::size_t>(s.h - 1) * static_cast<std::size_t>(s.pitch);
  return *reinterpret_cast<const std::uint32_t*>(row);
}

std::uint32_t Picture::bottom_left() const { return surface_ ? scene::bottom_left(*surface_) : 0; }

Picture decode_picture(std::span<const std::uint8_t> bytes, const std::string& extension) {
  const std::string ext = lower_ascii(extension);
  const bool bmp = ext == ".bmp";
  if (!bmp && ext != ".jpg") throw PictureError("is not a .bmp or .jpg picture");
  const Dimensions d = bmp ? bmp_dimensions(bytes) : jpeg_dimensions(bytes);
  if (d.w <= 0 || d.h <= 0) throw PictureError("has no pixels");
  if (d.w > kLargestPictureSide || d.h > kLargestPictureSide)
    throw PictureError("is too large (" + std::to_string(d.w) + " x " + std::to_string(d.h) + " pixels)");
  if (!bmp && !jpeg_is_whole(bytes)) throw PictureError("is cut short (no end of picture)");
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (rw == nullptr) throw PictureError(SDL_GetError());
  SDL_Surface* decoded = bmp ? IMG_LoadBMP_RW(rw) : IMG_LoadJPG_RW(rw);
  SDL_RWclose(rw);
  if (decoded == nullptr) throw PictureError(std::string("cannot be decoded: ") + IMG_GetError());
  if (decoded->w > kLargestPictureSide || decoded->h > kLargestPictureSide) {
    SDL_FreeSurface(decoded);
    throw PictureError("is too large");
  }
  return Picture(to_argb(decoded));
}

Picture load_picture(const std::filesystem::path& dir, const std::string& name) {
  const GameFile file("load the picture", dir, name);
  const auto bytes = file.read<PictureError>();
  try {
    return decode_picture(bytes, std::filesystem::path(name).extension().string());
  } catch (const std::exception& e) {
    throw PictureError(file.failure(std::string("the file ") + e.what()));
  }
}

}  // namespace scene
