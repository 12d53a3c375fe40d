// The stand-out measure: nearest-colour distances in CIELAB between a sprite and its surroundings.
//
// The search over every place is done by colour, not by place: the background's colours are
// listed once (CIELAB rounded to whole units, closer than anyone can see), each 8 x 8 block keeps
// the list of colours it holds, and for each colour of the sprite a prefix sum over the blocks
// says whether any colour near it lies in a window.
#include "assets/art/standout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace art {

namespace {

constexpr int kBlock = 8;

struct Lab {
  double l, a, b;
};

Lab to_lab(const std::uint8_t* p) {
  auto lin = [](double c) {
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double r = lin(p[0]), g = lin(p[1]), b = lin(p[2]);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

bool near(const Lab& a, const Lab& b) { return std::hypot(a.l - b.l, a.a - b.a, a.b - b.b) < kOwnColour; }

std::uint32_t packed(const std::uint8_t* p) { return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]; }

// The background as blocks of colour ids.
struct Sky {
  int bw = 0, bh = 0;                    // size in blocks
  std::vector<Lab> colours;              // distinct (rounded) colours
  std::vector<std::vector<int>> blocks;  // ids present in each block, row by row

  explicit Sky(const RgbImage& bg) : bw((bg.w + kBlock - 1) / kBlock), bh((bg.h + kBlock - 1) / kBlock) {
    std::unordered_map<std::uint32_t, int> by_rgb;
    std::map<std::tuple<int, int, int>, int> by_lab;
    blocks.resize(std::size_t(bw) * bh);
    for (int y = 0; y < bg.h; ++y)
      for (int x = 0; x < bg.w; ++x) {
        const std::uint8_t* p = bg.at(x, y);
        auto [it, fresh] = by_rgb.try_emplace(packed(p), 0);
        if (fresh) {
          const Lab c = to_lab(p);
          const auto key = std::make_tuple(int(std::lround(c.l)), int(std::lround(c.a)), int(std::lround(c.b)));
          auto [lab, new_lab] = by_lab.try_emplace(key, int(colours.size()));
          if (new_lab)
            colours.push_back({double(std::get<0>(key)), double(std::get<1>(key)), double(std::get<2>(key))});
          it->second = lab->second;
        }
        blocks[std::size_t(y / kBlock) * bw + x / kBlock].push_back(it->second);
      }
    for (auto& b : blocks) {
      std::sort(b.begin(), b.end());
      b.erase(std::unique(b.begin(), b.end()), b.end());
    }
  }

  // Per block: 1 if a colour near c lies in it, summed into a prefix table (bw + 1) x (bh + 1).
  std::vector<int> near_table(const Lab& c) const {
    std::vector<char> close(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) close[i] = near(c, colours[i]);
    std::vector<int> sum(std::size_t(bw + 1) * (bh + 1), 0);
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        const auto& ids = blocks[std::size_t(by) * bw + bx];
        const int hit = std::any_of(ids.begin(), ids.end(), [&](int id) { return close[std::size_t(id)]; });
        sum[std::size_t(by + 1) * (bw + 1) + bx + 1] = hit + sum[std::size_t(by) * (bw + 1) + bx + 1] +
                                                       sum[std::size_t(by + 1) * (bw + 1) + bx] -
                                                       sum[std::size_t(by) * (bw + 1) + bx];
      }
    return sum;
  }
};

// The window around a sprite at (x, y), in blocks, clipped to the sky.
struct Window {
  int x0, y0, x1, y1;
};
Window window(const Sky& sky, int x, int y, int fw, int fh) {
  return {std::max(0, (x - fw) / kBlock), std::max(0, (y - fh) / kBlock),
          std::min(sky.bw, (x + 2 * fw + kBlock - 1) / kBlock), std::min(sky.bh, (y + 2 * fh + kBlock - 1) / kBlock)};
}
bool any_in(const std::vector<int>& sum, int bw, const Window& w) {
  auto at = [&](int bx, int by) { return sum[std::size_t(by) * (bw + 1) + bx]; };
  return at(w.x1, w.y1) - at(w.x0, w.y1) - at(w.x1, w.y0) + at(w.x0, w.y0) > 0;
}

// A strip's distinct sprite colours, and how many pixels of each frame carry each.
struct Sprite {
  std::vector<Lab> colours;
  std::vector<std::vector<std::pair<int, int>>> frames;  // (colour id, pixel count)
  std::vector<int> pixels;
};

Sprite sprite_of(const RgbImage& strip, int fw) {
  Sprite s;
  std::unordered_map<std::uint32_t, int> ids;
  for (int k = 0; k < strip.w / fw; ++k) {
    std::map<int, int> counts;
    int n = 0;
    for (int y = 0; y < strip.h; ++y)
      for (int x = k * fw; x < (k + 1) * fw; ++x) {
        const std::uint8_t* p = strip.at(x, y);
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;  // black is the see-through key
        auto [it, fresh] = ids.try_emplace(packed(p), int(s.colours.size()));
        if (fresh) s.colours.push_back(to_lab(p));
        ++counts[it->second];
        ++n;
      }
    s.frames.emplace_back(counts.begin(), counts.end());
    s.pixels.push_back(n);
  }
  return s;
}

}  // namespace

double standout_share(const RgbImage& background, const RgbImage& strip, int frame_w, int k, int x, int y) {
  const Sky sky(background);
  const Sprite sprite = sprite_of(strip, frame_w);
  const Window w = window(sky, x, y, frame_w, strip.h);
  const auto& frame = sprite.frames[std::size_t(k)];
  if (sprite.pixels[std::size_t(k)] == 0) return 1;
  int own = 0;
  for (const auto& [id, count] : frame)
    if (!any_in(sky.near_table(sprite.colours[std::size_t(id)]), sky.bw, w)) own += count;
  return double(own) / sprite.pixels[std::size_t(k)];
}

Standing hardest_place(const RgbImage& background, const RgbImage& strip, int frame_w) {
  const Sky sky(background);
  const Sprite sprite = sprite_of(strip, frame_w);
  const int fh = strip.h;
  std::vector<Window> places;
  std::vector<std::pair<int, int>> corners;
  for (int y = 0; y + fh <= background.h; y += kBlock)
    for (int x = 0; x + frame_w <= background.w; x += kBlock) {
      places.push_back(window(sky, x, y, frame_w, fh));
      corners.emplace_back(x, y);
    }
  // own[k][place]: pixels of frame k with a colour of their own there.
  const std::size_t frames = sprite.frames.size();
  std::vector<std::vector<int>> own(frames, std::vector<int>(places.size(), 0));
  std::vector<std::vector<std::pair<std::size_t, int>>> users(sprite.colours.size());
  for (std::size_t k = 0; k < frames; ++k)
    for (const auto& [id, count] : sprite.frames[k]) users[std::size_t(id)].emplace_back(k, count);
  for (std::size_t c = 0; c < sprite.colours.size(); ++c) {
    const std::vector<int> sum = sky.near_table(sprite.colours[c]);
    for (std::size_t p = 0; p < places.size(); ++p)
      if (!any_in(sum, sky.bw, places[p]))
        for (const auto& [k, count] : users[c]) own[k][p] += count;
  }
  Standing worst;
  for (std::size_t k = 0; k < frames; ++k) {
    if (sprite.pixels[k] == 0) continue;
    for (std::size_t p = 0; p < places.size(); ++p) {
      const double share = double(own[k][p]) / sprite.pixels[k];
      if (share < worst.share) worst = {share, corners[p].first, corners[p].second, int(k)};
    }
  }
  return worst;
}

}  // namespace art
