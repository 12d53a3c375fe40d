// The frame strips behave as sprites: black is see-through only around them, the two craft turn
// clockwise in 45-degree steps, the explosion grows and fades, and the mine's turn closes on itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "art_view.h"

namespace za_art_test {
namespace {

struct Strip {
  const char* name;
  int fw, fh, frames;
};
const Strip kStrips[] = {{"ViperImages.bmp", 32, 32, 8},
                         {"ZorvanImages.bmp", 32, 32, 8},
                         {"ExplodeImages.bmp", 64, 96, 19},
                         {"MineImages.bmp", 20, 20, 40}};

void PrintTo(const Strip& s, std::ostream* os) { *os << s.name; }

std::vector<Picture> frames_of(const Strip& s) {
  const Picture p = load(data_file(s.name));
  std::vector<Picture> out;
  for (int k = 0; k < s.frames; ++k) out.push_back(p.frame(k, s.fw, s.fh));
  return out;
}

int lit_count(const Picture& f) {
  return int(std::count_if(f.px.begin(), f.px.end(), [](const Px& p) { return !p.black(); }));
}

double brightness(const Picture& f) {
  double sum = 0;
  for (const Px& p : f.px) sum += p.luma();
  return sum;
}

class SpriteStrip : public ::testing::TestWithParam<Strip> {};

TEST_P(SpriteStrip, EveryFrameIsKeyedOnBlackWithoutHoles) {
  const Strip& s = GetParam();
  const std::vector<Picture> frames = frames_of(s);
  for (int k = 0; k < s.frames; ++k) {
    const Picture& f = frames[std::size_t(k)];
    EXPECT_TRUE(f.at(0, s.fh - 1).black()) << s.name << " frame " << k << ": bottom-left pixel decides transparency";
    EXPECT_EQ(enclosed_black(f), 0) << s.name << " frame " << k << ": black inside the sprite would show through";
  }
}

INSTANTIATE_TEST_SUITE_P(Strips, SpriteStrip, ::testing::ValuesIn(kStrips), [](const auto& instance) {
  return std::string(instance.param.name).substr(0, std::string(instance.param.name).find('.'));
});

// Both craft are nose-light: their silhouette's centre of mass sits behind the middle of the
// frame, so the direction from that centroid to the frame centre is the heading.
double heading_degrees(const Picture& f, double& offset) {
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x)
      if (!f.at(x, y).black()) {
        sx += x + 0.5;
        sy += y + 0.5;
        n += 1;
      }
  const double vx = f.w / 2.0 - sx / n, vy = f.h / 2.0 - sy / n;
  offset = std::hypot(vx, vy);
  double deg = std::atan2(vx, -vy) * 180 / M_PI;  // clockwise from straight up
  return deg < 0 ? deg + 360 : deg;
}

// Frame k must match frame 0 turned k quarter-turns clockwise (exact pixel grid rotations).
double quarter_turn_mismatch(const Picture& base, const Picture& f, int quarters) {
  double diff = 0;
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      int sx = x, sy = y;
      for (int q = 0; q < quarters; ++q) {  // undo one clockwise quarter-turn
        const int nx = sy, ny = f.w - 1 - sx;
        sx = nx;
        sy = ny;
      }
      diff += std::abs(f.at(x, y).luma() - base.at(sx, sy).luma());
    }
  return diff / double(f.w * f.h);
}

class CraftStrip : public ::testing::TestWithParam<Strip> {};

TEST_P(CraftStrip, FramesTurnClockwiseFromStraightUp) {
  const std::vector<Picture> frames = frames_of(GetParam());
  for (int k = 0; k < 8; ++k) {
    double offset = 0;
    const double deg = heading_degrees(frames[std::size_t(k)], offset);
    double error = std::fmod(deg - 45.0 * k + 540.0, 360.0) - 180.0;
    EXPECT_LT(std::abs(error), 15.0) << GetParam().name << " frame " << k << " points at " << deg << " degrees";
    EXPECT_GT(offset, 1.0) << GetParam().name << " frame " << k << " has no clear nose";
  }
  for (int k = 2; k < 8; ++k) {
    const int base = k % 2;
    EXPECT_LT(quarter_turn_mismatch(frames[std::size_t(base)], frames[std::size_t(k)], (k - base) / 2), 6.0)
        << GetParam().name << " frame " << k << " is not frame " << base << " turned " << (k - base) * 45 << " degrees";
  }
}

INSTANTIATE_TEST_SUITE_P(Craft, CraftStrip, ::testing::Values(kStrips[0], kStrips[1]), [](const auto& instance) {
  return std::string(instance.param.name).substr(0, std::string(instance.param.name).find('.'));
});

struct Mean {
  double r = 0, g = 0, b = 0;
};
Mean mean_colour(const Picture& f) {
  Mean m;
  double n = 0;
  for (const Px& p : f.px)
    if (!p.black()) {
      m.r += p.r;
      m.g += p.g;
      m.b += p.b;
      n += 1;
    }
  return {m.r / n, m.g / n, m.b / n};
}

// The fighter is silver with an orange livery and engines; the Zorvan is magenta.
TEST(CraftStrips, FighterAndEnemyDifferInColourAndShape) {
  const Picture viper = frames_of(kStrips[0])[0];
  const Picture zorvan = frames_of(kStrips[1])[0];
  int livery = 0, lit = 0;
  for (const Px& p : viper.px) {
    lit += !p.black();
    livery += p.r > p.g + 50 && p.g > p.b + 20;
  }
  EXPECT_GT(livery, lit / 10) << "the fighter's orange livery and engines";
  const Mean z = mean_colour(zorvan);
  EXPECT_GT(z.r, z.g + 40) << "the Zorvan is magenta";
  int both = 0, either = 0;
  for (std::size_t i = 0; i < viper.px.size(); ++i) {
    both += !viper.px[i].black() && !zorvan.px[i].black();
    either += !viper.px[i].black() || !zorvan.px[i].black();
  }
  EXPECT_LT(double(both) / either, 0.7) << "silhouettes overlap too much to tell apart";
}

// Painted, not outlined: a craft's edge pixels (next to the see-through black) are no darker
// than its body, so no dark rim shows against the sky.
TEST(CraftStrips, HaveNoDarkFringe) {
  for (const Strip& s : {kStrips[0], kStrips[1]}) {
    const Picture f = frames_of(s)[0];
    double edge = 0, body = 0;
    int edges = 0, bodies = 0;
    for (int y = 1; y + 1 < f.h; ++y)
      for (int x = 1; x + 1 < f.w; ++x) {
        if (f.at(x, y).black()) continue;
        const bool rim =
            f.at(x + 1, y).black() || f.at(x - 1, y).black() || f.at(x, y + 1).black() || f.at(x, y - 1).black();
        (rim ? edge : body) += f.at(x, y).luma();
        ++(rim ? edges : bodies);
      }
    EXPECT_GT(edge / edges, 0.5 * body / bodies) << s.name << ": the outline is much darker than the craft";
  }
}

double coverage(const Picture& f) { return double(lit_count(f)) / double(f.w * f.h); }

TEST(ExplodeStrip, StartsEmptyGrowsThenFadesAway) {
  const std::vector<Picture> f = frames_of(kStrips[2]);
  EXPECT_EQ(lit_count(f[0]), 0) << "frame 0 is empty";
  for (int k = 1; k < 5; ++k)
    EXPECT_GT(lit_count(f[std::size_t(k) + 1]), lit_count(f[std::size_t(k)])) << "fireball grows at frame " << k + 1;
  std::vector<double> glow;
  for (const Picture& p : f) glow.push_back(brightness(p));
  const auto peak = std::max_element(glow.begin(), glow.end());
  const int peak_frame = int(peak - glow.begin());
  EXPECT_GE(peak_frame, 2);
  EXPECT_LE(peak_frame, 10);
  EXPECT_GT(coverage(f[std::size_t(peak_frame)]), 0.4) << "the brightest frame is a fireball, not a spark";
  double widest = 0;
  for (const Picture& p : f) widest = std::max(widest, coverage(p));
  EXPECT_GT(widest, 0.55) << "at its peak the blast fills most of its 64 x 96 frame";
  for (int k = 16; k < 19; ++k) {
    EXPECT_LT(glow[std::size_t(k)], *peak * 0.05) << "frame " << k << " should be almost empty";
    EXPECT_LT(lit_count(f[std::size_t(k)]), 64 * 96 / 50) << "frame " << k;
  }
}

double mean_diff(const Picture& a, const Picture& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i)
    d += std::abs(a.px[i].r - b.px[i].r) + std::abs(a.px[i].g - b.px[i].g) + std::abs(a.px[i].b - b.px[i].b);
  return d / double(a.px.size());
}

// Luma of frame f at (x, y) turned about the frame centre by deg clockwise, by bilinear sampling.
double turned_luma(const Picture& f, double x, double y, double deg) {
  const double a = deg * M_PI / 180, c = f.w / 2.0;
  const double dx = x - c, dy = y - c;
  const double sx = c + dx * std::cos(a) - dy * std::sin(a) - 0.5, sy = c + dx * std::sin(a) + dy * std::cos(a) - 0.5;
  const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
  const double tx = sx - x0, ty = sy - y0;
  auto at = [&](int i, int j) { return i < 0 || j < 0 || i >= f.w || j >= f.h ? 0.0 : f.at(i, j).luma(); };
  return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
         (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
}

// Mean luma difference between frame a and frame b turned back by deg, over the spikes' ring:
// the lamp in the middle blinks and is left out.
double ring_mismatch(const Picture& a, const Picture& b, double deg) {
  double d = 0;
  int n = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      const double r = std::hypot(x + 0.5 - a.w / 2.0, y + 0.5 - a.h / 2.0);
      if (r < 5.5) continue;
      d += std::abs(a.at(x, y).luma() - turned_luma(b, x + 0.5, y + 0.5, deg));
      ++n;
    }
  return d / n;
}

// 40 frames of one full turn: each frame is the one before turned 9 degrees clockwise. Turned
// back it matches closely; as it stands it does not, so the spikes themselves move, not only
// the light; and turning it the wrong way matches worse.
TEST(MineStrip, EachFrameIsTheOneBeforeTurnedOneStep) {
  const std::vector<Picture> f = frames_of(kStrips[3]);
  for (int k = 0; k < 40; ++k) {
    const Picture& before = f[std::size_t((k + 39) % 40)];
    const Picture& now = f[std::size_t(k)];
    const double turned_back = ring_mismatch(before, now, 9);
    const double as_is = ring_mismatch(before, now, 0);
    const double wrong_way = ring_mismatch(before, now, -9);
    EXPECT_GT(as_is, 8.0) << "frame " << k << ": the spikes hardly move";
    EXPECT_LT(turned_back, 0.5 * as_is) << "frame " << k << " is not frame " << (k + 39) % 40 << " turned 9 degrees";
    EXPECT_LT(turned_back, 0.5 * wrong_way) << "frame " << k << " turns anticlockwise";
  }
}

// Few spikes: the mine's outline repeats only after a large turn, so 9 degrees is plainly a turn.
TEST(MineStrip, SpikesRepeatNoSoonerThanFortyFiveDegrees) {
  const std::vector<Picture> f = frames_of(kStrips[3]);
  for (int k = 1; k <= 5; ++k)
    EXPECT_GT(ring_mismatch(f[0], f[std::size_t(k)], 0), 8.0) << "frame " << k << " looks like frame 0 again";
}

TEST(MineStrip, LampBlinks) {
  const std::vector<Picture> f = frames_of(kStrips[3]);
  std::vector<double> lamp;
  for (const Picture& p : f) lamp.push_back(p.at(9, 9).luma() + p.at(10, 10).luma());
  const double lo = *std::min_element(lamp.begin(), lamp.end()), hi = *std::max_element(lamp.begin(), lamp.end());
  EXPECT_GT(hi, lo + 80) << "the lamp's on and off must be told apart";
  int switches = 0;
  for (int k = 0; k < 40; ++k)
    switches += (lamp[std::size_t(k)] > (lo + hi) / 2) != (lamp[std::size_t((k + 1) % 40)] > (lo + hi) / 2);
  EXPECT_GE(switches, 2) << "on and off at least once a turn";
  EXPECT_LE(switches, 8) << "a blink, not a flicker";
}

TEST(MineStrip, TurnsSmoothlyThroughOneFullCycle) {
  const std::vector<Picture> f = frames_of(kStrips[3]);
  double largest_step = 0;
  for (int k = 0; k + 1 < 40; ++k) {
    const double step = mean_diff(f[std::size_t(k)], f[std::size_t(k) + 1]);
    EXPECT_GT(step, 0.5) << "the mine does not move from frame " << k;
    largest_step = std::max(largest_step, step);
  }
  const double wrap = mean_diff(f[39], f[0]);
  EXPECT_GT(wrap, 0.5);
  EXPECT_LT(wrap, largest_step * 1.3) << "frame 39 does not lead back into frame 0";
  EXPECT_GT(mean_diff(f[0], f[20]), 0.5) << "half a turn must be told apart from the start";
}

}  // namespace
}  // namespace za_art_test
