// Picture loading and shared measures for the art tests.
#include "art_view.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace za_art_test {

std::string game_file(const std::string& name) { return std::string(ZA_TEST_GAME_DIR) + "/" + name; }
std::string data_file(const std::string& name) { return std::string(ZA_TEST_DATA_DIR) + "/" + name; }

Picture load(const std::string& path) {
  SDL_Surface* raw = IMG_Load(path.c_str());
  if (!raw) throw std::runtime_error("cannot load " + path + ": " + IMG_GetError());
  // RGBA32 means the bytes lie in memory as r, g, b, a on either endianness, so the copy below can
  // index them directly.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  if (!s) throw std::runtime_error("cannot convert " + path);
  Picture p;
  p.w = s->w;
  p.h = s->h;
  p.px.resize(std::size_t(p.w) * p.h);
  for (int y = 0; y < p.h; ++y) {
    // Rows are stepped by pitch, not by w * 4, since a surface may pad its rows.
    const auto* row = static_cast<const std::uint8_t*>(s->pixels) + std::size_t(y) * s->pitch;
    for (int x = 0; x < p.w; ++x)
      p.px[std::size_t(y) * p.w + x] = {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
  }
  SDL_FreeSurface(s);
  return p;
}

// Frame k begins at column k * fw: with fw 32, pixel x = 5 of frame 2 is column 69 of the strip.
// Nothing checks the range, so the strip must be at least (k + 1) * fw wide and fh high.
Picture Picture::frame(int k, int fw, int fh) const {
  Picture f;
  f.w = fw;
  f.h = fh;
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x) f.px.push_back(at(k * fw + x, y));
  return f;
}

std::vector<unsigned char> bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Floods inwards from the border through black pixels, marking them in `outside`; black pixels
// left unmarked are the holes. A stack replaces recursion, so a large frame cannot exhaust the
// call stack.
int enclosed_black(const Picture& f) {
  std::vector<char> outside(f.px.size(), 0);
  std::vector<std::pair<int, int>> todo;
  for (int x = 0; x < f.w; ++x) todo.insert(todo.end(), {{x, 0}, {x, f.h - 1}});
  for (int y = 0; y < f.h; ++y) todo.insert(todo.end(), {{0, y}, {f.w - 1, y}});
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x < 0 || y < 0 || x >= f.w || y >= f.h) continue;
    const std::size_t i = std::size_t(y) * f.w + x;
    // Border seeds and neighbours are pushed unchecked, some more than once, so colour and earlier
    // visits are tested here; the mark also ends the loop.
    if (outside[i] || !f.px[i].black()) continue;
    outside[i] = 1;
    todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
  int holes = 0;
  for (std::size_t i = 0; i < f.px.size(); ++i) holes += f.px[i].black() && !outside[i];
  return holes;
}

double contrast(const Px& a, const Px& b) {
  // Undoes the sRGB curve, because luminance adds up only in linear light; Px::luma() weighs the
  // raw values instead.
  auto lin = [](double c) {
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  auto rel = [&](const Px& p) { return 0.2126 * lin(p.r) + 0.7152 * lin(p.g) + 0.0722 * lin(p.b); };
  const double la = rel(a), lb = rel(b);
  // The lighter colour goes on top, so argument order does not matter: equal colours give 1, black
  // against white 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace za_art_test
