// Picture bitmaps and the game's picture files. The format comes from the extension, and
// the header's dimensions are checked before anything is decoded, so a lying header cannot
// make us allocate a giant bitmap.
#include "scene/picture.h"

#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <utility>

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

Picture::Picture(SurfacePtr surface, std::shared_ptr<const PictureFile> file)
    : surface_(surface.release(), SurfaceFree{}), file_(std::move(file)), id_(next_picture_id++) {}

std::uint32_t bottom_left(const SDL_Surface& s) {
  if (s.w <= 0 || s.h <= 0) return 0;
  const auto* row = static_cast<const std::uint8_t*>(s.pixels) +
                    static_cast<std::size_t>(s.h - 1) * static_cast<std::size_t>(s.pitch);
  return *reinterpret_cast<const std::uint32_t*>(row);
}

std::uint32_t Picture::bottom_left() const { return surface_ ? scene::bottom_left(*surface_) : 0; }

Picture Picture::with_copy(int scale, const Picture& copy) const {
  Picture p = *this;
  p.copy_ = copy.empty() ? nullptr : std::make_shared<const Picture>(copy);
  p.copy_scale_ = copy.empty() ? 0 : scale;
  return p;
}

Picture with_device_copy(const Picture& picture, int scale) {
  const PictureFile* file = picture.file();
  if (scale <= 1 || file == nullptr) return picture;
  return with_device_copy(picture, scale, file->dir, file->name);
}

Picture with_device_copy(const Picture& picture, int scale, const std::filesystem::path& dir, const std::string& name) {
  if (scale <= 1 || picture.empty()) return picture;
  const std::string copy_name = sharper_name(name, scale);
  if (!find_ignoring_case(dir, copy_name)) return picture;
  try {
    Picture copy = load_picture(dir, copy_name);
    if (copy.width() != picture.width() * scale || copy.height() != picture.height() * scale)
      throw PictureError("\"" + copy_name + "\" is " + std::to_string(copy.width()) + " x " +
                         std::to_string(copy.height()) + ", not " + std::to_string(scale) + " times the size of \"" +
                         name + "\"");
    return picture.with_copy(scale, copy);
  } catch (const PictureError& e) {
    static std::set<std::filesystem::path> told;  // the loop's thread only
    if (told.insert(dir / copy_name).second)
      std::fprintf(stderr, "Zorvan Attack: %s; the picture is enlarged without it\n", e.what());
    return picture;
  }
}

Picture at_device_scale(const Picture& picture, int scale) {
  if (scale <= 1 || picture.empty()) return picture;
  const Picture* copy = picture.copy_at(scale);
  if (copy != nullptr && copy->width() == picture.width() * scale && copy->height() == picture.height() * scale)
    return *copy;
  SurfacePtr big = make_surface(picture.width() * scale, picture.height() * scale, Fill::None);
  SDL_Surface* from = picture.surface();
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetSurfaceBlendMode(from, &blend);
  SDL_SetColorKey(from, SDL_FALSE, 0);
  SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
  SDL_BlitScaled(from, nullptr, big.get(), nullptr);  // nearest pixel: whole blocks
  SDL_SetSurfaceBlendMode(from, blend);
  SDL_SetSurfaceBlendMode(big.get(), blend);
  return Picture(std::move(big));
}

namespace {

SurfacePtr decode_pixels(std::span<const std::uint8_t> bytes, const std::string& extension) {
  const std::string ext = lower_ascii(extension);
  const bool bmp = ext == ".bmp";
  if (!bmp && ext != ".jpg") throw PictureError("is not a .bmp or .jpg picture");
  const Dimensions d = bmp ? bmp_dimensions(bytes) : jpeg_dimensions(bytes);
  if (d.w <= 0 || d.h <= 0) throw PictureError("has no pixels");
  if (d.w > kLargestPictureWidth || d.h > kLargestPictureSide)
    throw PictureError("is too large (" + std::to_string(d.w) + " x " + std::to_string(d.h) + " pixels)");
  if (!bmp && !jpeg_is_whole(bytes)) throw PictureError("is cut short (no end of picture)");
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (rw == nullptr) throw PictureError(SDL_GetError());
  SDL_Surface* decoded = bmp ? IMG_LoadBMP_RW(rw) : IMG_LoadJPG_RW(rw);
  SDL_RWclose(rw);
  if (decoded == nullptr) throw PictureError(std::string("cannot be decoded: ") + IMG_GetError());
  if (decoded->w > kLargestPictureWidth || decoded->h > kLargestPictureSide) {
    SDL_FreeSurface(decoded);
    throw PictureError("is too large");
  }
  return to_argb(decoded);
}

}  // namespace

Picture decode_picture(std::span<const std::uint8_t> bytes, const std::string& extension) {
  return Picture(decode_pixels(bytes, extension));
}

Picture load_picture(const std::filesystem::path& dir, const std::string& name) {
  const GameFile file("load the picture", dir, name);
  const auto bytes = file.read<PictureError>();
  try {
    return Picture(decode_pixels(bytes, std::filesystem::path(name).extension().string()),
                   std::make_shared<const PictureFile>(PictureFile{dir, name}));
  } catch (const std::exception& e) {
    throw PictureError(file.failure(std::string("the file ") + e.what()));
  }
}

std::string sharper_name(const std::string& name, int scale) {
  const std::size_t dot = name.rfind('.');
  const std::size_t stem = dot == std::string::npos ? name.size() : dot;
  return name.substr(0, stem) + "@" + std::to_string(scale) + "x" + name.substr(stem);
}

int best_scale(int w, int h, int to_w, int to_h, const std::vector<int>& copies) {
  if (w <= 0 || h <= 0 || (to_w <= w && to_h <= h)) return 1;
  const double wanted = std::max(double(to_w) / w, double(to_h) / h);
  int best = 0;  // none yet: the picture itself only when there is no copy at all
  for (const int k : copies) {
    const bool fits = k * 9 >= wanted * 8;  // within an eighth of the stretched size, or larger
    const bool best_fits = best * 9 >= wanted * 8;
    if ((fits && (!best_fits || k < best)) || (!fits && !best_fits && k > best)) best = k;
  }
  return best == 0 ? 1 : best;
}

namespace {

// One axis of an area average: for each new pixel, the first old pixel it covers and how much of
// it and of each one after, in 1/65536ths that add up to the whole.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<std::uint32_t> weights;  // every pixel's shares one after the other
};

Taps area_taps(int from, int to) {
  Taps taps;
  const double step = double(from) / to;
  for (int i = 0; i < to; ++i) {
    const double a = i * step, b = (i + 1) * step;
    const int first = static_cast<int>(a);
    const int last = std::min(from - 1, static_cast<int>(std::ceil(b)) - 1);
    const std::size_t start = taps.weights.size();
    std::uint32_t given = 0;
    for (int j = first; j <= last; ++j) {
      const double cover = std::min<double>(b, j + 1) - std::max<double>(a, j);
      const auto wgt = static_cast<std::uint32_t>(std::lround(cover / step * 65536));
      taps.weights.push_back(wgt);
      given += wgt;
    }
    // Rounding never loses or gains brightness: the largest share takes up the difference.
    std::uint32_t& largest =
        *std::max_element(taps.weights.begin() + static_cast<std::ptrdiff_t>(start), taps.weights.end());
    largest = largest + 65536 - given;
    taps.first.push_back(first);
    taps.count.push_back(last - first + 1);
  }
  return taps;
}

// Shrinks `from` to `to` by averaging, rows first, then columns; neither may be larger in `to`.
void area_average(const SDL_Surface& from, SDL_Surface& to) {
  const Taps across = area_taps(from.w, to.w);
  const Taps down = area_taps(from.h, to.h);
  const std::size_t row_length = static_cast<std::size_t>(to.w) * 4;
  std::vector<std::uint32_t> rows(row_length * static_cast<std::size_t>(from.h));
  for (int y = 0; y < from.h; ++y) {
    const auto* src = static_cast<const std::uint8_t*>(from.pixels) + static_cast<std::ptrdiff_t>(y) * from.pitch;
    std::uint32_t* out = &rows[static_cast<std::size_t>(y) * row_length];
    const std::uint32_t* wgt = across.weights.data();
    for (int x = 0; x < to.w; ++x) {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      const std::uint8_t* p = src + static_cast<std::ptrdiff_t>(across.first[static_cast<std::size_t>(x)]) * 4;
      for (int n = across.count[static_cast<std::size_t>(x)]; n > 0; --n, p += 4, ++wgt)
        for (int c = 0; c < 4; ++c) sum[c] += p[c] * *wgt;
      for (int c = 0; c < 4; ++c) *out++ = sum[c] >> 8;  // 8 bits of fraction kept for the second pass
    }
  }
  // Columns: each new row is the weighted sum of the old rows it covers, added row by row so the
  // memory is read in order. (Shares of 1/65536 over values of at most 255 * 256 stay within
  // 32 bits.)
  std::vector<std::uint32_t> sum(row_length);
  const std::uint32_t* wgt = down.weights.data();
  for (int y = 0; y < to.h; ++y) {
    std::fill(sum.begin(), sum.end(), std::uint32_t{1} << 23);  // rounds to nearest
    const std::uint32_t* row = &rows[static_cast<std::size_t>(down.first[static_cast<std::size_t>(y)]) * row_length];
    for (int n = down.count[static_cast<std::size_t>(y)]; n > 0; --n, row += row_length, ++wgt) {
      const std::uint32_t share = *wgt;
      for (std::size_t i = 0; i < row_length; ++i) sum[i] += row[i] * share;
    }
    auto* dst = static_cast<std::uint8_t*>(to.pixels) + static_cast<std::ptrdiff_t>(y) * to.pitch;
    for (std::size_t i = 0; i < row_length; ++i) dst[i] = static_cast<std::uint8_t>(sum[i] >> 24);
  }
}

}  // namespace

namespace {
thread_local std::uint64_t resamples = 0;
}  // namespace

std::uint64_t resamples_on_this_thread() { return resamples; }

void resample(SDL_Surface& from, SDL_Surface& to) {
  ++resamples;
  if (from.w == to.w && from.h == to.h) {
    for (int y = 0; y < to.h; ++y)
      std::memcpy(static_cast<char*>(to.pixels) + static_cast<std::ptrdiff_t>(y) * to.pitch,
                  static_cast<const char*>(from.pixels) + static_cast<std::ptrdiff_t>(y) * from.pitch,
                  static_cast<std::size_t>(to.w) * 4);
    return;
  }
  const bool shrinks = to.w < from.w || to.h < from.h;
  const bool enlarges = to.w > from.w || to.h > from.h;
  if (!enlarges) {
    area_average(from, to);
    return;
  }
  SurfacePtr between;
  SDL_Surface* source = &from;
  if (shrinks) {  // narrower but taller, or the other way round: average first, then enlarge
    between = make_surface(std::min(from.w, to.w), std::min(from.h, to.h), Fill::None);
    area_average(from, *between);
    source = between.get();
  }
  SDL_SoftStretchLinear(source, nullptr, &to, nullptr);
}

void resample_any(SDL_Surface& from, SDL_Surface& to) {
  if (from.format->format == SDL_PIXELFORMAT_ARGB8888) {
    resample(from, to);
    return;
  }
  // A bitmap made in another pixel format.
  const SurfacePtr argb(SDL_ConvertSurfaceFormat(&from, SDL_PIXELFORMAT_ARGB8888, 0));
  if (argb)
    resample(*argb, to);
  else
    SDL_FillRect(&to, nullptr, 0xFF000000u);
}

}  // namespace scene
