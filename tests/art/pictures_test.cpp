// Pictures the player looks at behind the action: battle backgrounds dark but never a black void,
// status strips that carry the game's numbers and mine clip legibly, and an icon with real alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "art_view.h"

namespace za_art_test {
namespace {

double block_mean_luma(const Picture& p, int x0, int y0, int w, int h) {
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) sum += p.at(x, y).luma();
  return sum / (w * h);
}

class Background : public ::testing::TestWithParam<const char*> {};

TEST_P(Background, IsDarkWithoutBlackVoids) {
  const Picture p = load(game_file(GetParam()));
  int void_blocks = 0;
  for (int y = 0; y + 8 <= p.h; y += 4)
    for (int x = 0; x + 8 <= p.w; x += 4) {
      bool all_black = true;
      for (int j = 0; j < 8 && all_black; ++j)
        for (int i = 0; i < 8 && all_black; ++i) {
          const Px& q = p.at(x + i, y + j);
          all_black = std::max({q.r, q.g, q.b}) < 6;
        }
      void_blocks += all_black;
    }
  EXPECT_EQ(void_blocks, 0) << "an 8 x 8 patch of near-pure black";
  double brightest_block = 0, total = 0;
  for (int y = 0; y + 32 <= p.h; y += 16)
    for (int x = 0; x + 32 <= p.w; x += 16)
      brightest_block = std::max(brightest_block, block_mean_luma(p, x, y, 32, 32));
  total = block_mean_luma(p, 0, 0, p.w, p.h);
  EXPECT_LT(total, 55) << "too bright overall for sprites to stand out";
  EXPECT_LT(brightest_block, 110) << "a 32 x 32 sprite would drown somewhere";
}

INSTANTIATE_TEST_SUITE_P(Battle, Background, ::testing::Values("BG1.jpg", "BG2.jpg", "BG3.jpg"),
                         [](const auto& instance) { return std::string(instance.param).substr(0, 3); });

// Luma with everything smaller than 5 x 5 pixels (the stars) taken out: a grey-scale opening.
std::vector<double> scenery_luma(const Picture& p) {
  std::vector<double> luma(p.px.size()), eroded(p.px.size()), opened(p.px.size());
  for (std::size_t i = 0; i < p.px.size(); ++i) luma[i] = p.px[i].luma();
  auto filter = [&](const std::vector<double>& in, std::vector<double>& out, bool least) {
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        double v = least ? 1e9 : -1e9;
        for (int j = -2; j <= 2; ++j)
          for (int i = -2; i <= 2; ++i) {
            const double q = in[std::size_t(std::clamp(y + j, 0, p.h - 1)) * p.w + std::clamp(x + i, 0, p.w - 1)];
            v = least ? std::min(v, q) : std::max(v, q);
          }
        out[std::size_t(y) * p.w + x] = v;
      }
  };
  filter(luma, eroded, true);
  filter(eroded, opened, false);
  return opened;
}

// Planets, rocks and gas are distant scenery: soft and low in contrast, so nothing reads as an
// obstacle. Measured as the standard deviation of the scenery's luma in any 32 x 32 place,
// which the game's sprites exceed several times over (the ship's own is above 50).
TEST_P(Background, SceneryIsSoftAndLowInContrast) {
  const Picture p = load(game_file(GetParam()));
  const std::vector<double> luma = scenery_luma(p);
  double worst = 0;
  int wx = 0, wy = 0;
  for (int y = 0; y + 32 <= p.h; y += 16)
    for (int x = 0; x + 32 <= p.w; x += 16) {
      double sum = 0, squares = 0;
      for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) {
          const double q = luma[std::size_t(y + j) * p.w + x + i];
          sum += q;
          squares += q * q;
        }
      const double mean = sum / 1024, sd = std::sqrt(std::max(0.0, squares / 1024 - mean * mean));
      if (sd > worst) worst = sd, wx = x, wy = y;
    }
  EXPECT_LT(worst, 14.0) << "scenery at " << wx << ", " << wy << " stands out like an object in play";
}

// Stars are pin-points, smaller and dimmer than the ship: no bright patch larger than a few
// pixels, and none as bright as the ship's highlights.
TEST_P(Background, StarsAreSmallerAndDimmerThanTheShip) {
  const Picture p = load(game_file(GetParam()));
  const Picture ship = load(data_file("ViperImages.bmp"));
  double ship_top = 0, sky_top = 0;
  for (const Px& q : ship.px) ship_top = std::max(ship_top, q.luma());
  for (const Px& q : p.px) sky_top = std::max(sky_top, q.luma());
  EXPECT_LT(sky_top, ship_top - 40) << "a star as bright as the ship";
  std::vector<char> seen(p.px.size(), 0);
  int largest = 0;
  for (std::size_t start = 0; start < p.px.size(); ++start) {
    if (seen[start] || p.px[start].luma() <= 110) continue;
    std::vector<std::size_t> todo{start};
    seen[start] = 1;
    int n = 0;
    while (!todo.empty()) {
      const std::size_t i = todo.back();
      todo.pop_back();
      ++n;
      const int x = int(i % std::size_t(p.w)), y = int(i / std::size_t(p.w));
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        if (x + dx < 0 || y + dy < 0 || x + dx >= p.w || y + dy >= p.h) continue;
        const std::size_t j = std::size_t(y + dy) * p.w + x + dx;
        if (!seen[j] && p.px[j].luma() > 110) {
          seen[j] = 1;
          todo.push_back(j);
        }
      }
    }
    largest = std::max(largest, n);
  }
  EXPECT_LE(largest, 9) << "a bright patch of " << largest << " pixels reads as something in play";
}

TEST(Backgrounds, AreThreeDistinctScenes) {
  const Picture bg[] = {load(game_file("BG1.jpg")), load(game_file("BG2.jpg")), load(game_file("BG3.jpg"))};
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      double d = 0;
      for (std::size_t i = 0; i < bg[a].px.size(); ++i) d += std::abs(bg[a].px[i].luma() - bg[b].px[i].luma());
      EXPECT_GT(d / double(bg[a].px.size()), 6.0) << "BG" << a + 1 << " and BG" << b + 1 << " look alike";
    }
}

struct Label {
  const char* caption;
  int x;
};
constexpr Label kLabels[] = {{"LEVEL", 5}, {"SCORE", 144}, {"HIGH SCORE", 279}};
constexpr Px kNumber{192, 220, 192, 255};

class StatusStrip : public ::testing::TestWithParam<const char*> {};

TEST_P(StatusStrip, PanelsSocketAndButtonLineUpWithTheGame) {
  const Picture p = load(std::string(GetParam()) == "HUD_Design.bmp" ? data_file(GetParam()) : game_file(GetParam()));
  for (const Label& l : kLabels) {
    double worst = 1e9;
    for (int y = 10; y < 35; ++y)
      for (int x = l.x; x < l.x + 120; ++x) worst = std::min(worst, contrast(kNumber, p.at(x, y)));
    EXPECT_GT(worst, 7.0) << l.caption << ": the green numbers need a dark panel behind them";
    int caption_ink = 0;
    for (int y = 36; y < 59; ++y)
      for (int x = l.x; x < l.x + 120; ++x) caption_ink += p.at(x, y).luma() > 100;
    EXPECT_GT(caption_ink, 12) << l.caption << ": no painted caption under the panel";
  }
  for (int y = 14; y < 46; ++y)
    for (int x = 427; x < 459; ++x) ASSERT_TRUE(p.at(x, y).black()) << "mine socket at " << x << "," << y;
  int frame_ink = 0;
  for (int x = 424; x < 462; ++x) frame_ink += p.at(x, 12).luma() > 40 && p.at(x, 47).luma() > 40;
  EXPECT_GT(frame_ink, 20) << "the socket needs a visible surround";
}

INSTANTIATE_TEST_SUITE_P(Hud, StatusStrip, ::testing::Values("HUD_Standby.bmp", "HUD_Playing.bmp", "HUD_Design.bmp"),
                         [](const auto& instance) {
                           return std::string(instance.param).substr(4, std::string(instance.param).find('.') - 4);
                         });

TEST(StatusStrips, OnlyTheLaunchButtonChangesWhenAGameStarts) {
  const Picture standby = load(game_file("HUD_Standby.bmp"));
  const Picture playing = load(game_file("HUD_Playing.bmp"));
  ASSERT_EQ(standby.w, playing.w);
  int changed_left = 0, changed_beyond = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < standby.w; ++x) {
      const Px &a = standby.at(x, y), &b = playing.at(x, y);
      const bool changed = a.r != b.r || a.g != b.g || a.b != b.b;
      if (changed && x < 495) ++changed_left;
      if (changed && x >= 640) ++changed_beyond;
    }
  EXPECT_EQ(changed_left, 0) << "panels and socket must stay put between the two strips";
  EXPECT_EQ(changed_beyond, 0) << "the console beside the first 640 columns must stay put too";
  const double lit = block_mean_luma(standby, 511, 12, 105, 32);
  const double pressed = block_mean_luma(playing, 511, 12, 105, 32);
  EXPECT_GT(lit, 90) << "the standby button looks ready to press";
  EXPECT_GT(lit, pressed + 50) << "the in-flight button looks engaged";
}

// A wide window shows the strip at its natural size from the left: its first 640 columns are the
// strip the game is laid out on (the design-time one), and every column after them is console.
TEST(StatusStrips, CarryTheConsoleAcrossTheWidestWindow) {
  const Picture design = load(data_file("HUD_Design.bmp"));
  ASSERT_EQ(design.w, 640);
  for (const char* name : {"HUD_Standby.bmp", "HUD_Playing.bmp"}) {
    SCOPED_TRACE(name);
    const Picture p = load(game_file(name));
    ASSERT_GE(p.w, 3840) << "a maximised window on a 4K screen shows black beside the strip";
    ASSERT_EQ(p.h, 60);
    // The design-time strip is the standby one; the in-flight strip differs from it in its button.
    const int same_as_design = std::string(name) == "HUD_Standby.bmp" ? 640 : 495;
    int unlike_design = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < same_as_design; ++x) {
        const Px &a = p.at(x, y), &b = design.at(x, y);
        unlike_design += a.r != b.r || a.g != b.g || a.b != b.b;
      }
    EXPECT_EQ(unlike_design, 0) << "the panels moved or changed in the first 640 columns";
    int unruled = 0, dark = 0;
    for (int x = 640; x < p.w; ++x) {
      unruled += !(p.at(x, 0).luma() > 120 && p.at(x, 59).luma() < 20);
      double sum = 0;
      for (int y = 3; y < 59; ++y) sum += p.at(x, y).luma();
      dark += sum / 56 < 12;
    }
    EXPECT_EQ(unruled, 0) << "columns beyond 640 without the strip's top and bottom rules";
    EXPECT_EQ(dark, 0) << "columns beyond 640 as dark as an empty window";
    // Not bare metal: every stretch the width of a number panel has fittings on it, lit edges and
    // dark slots or insets.
    for (int x0 = 640; x0 + 160 <= p.w; x0 += 160) {
      int light = 0, slot = 0;
      for (int y = 5; y < 58; ++y)
        for (int x = x0; x < x0 + 160; ++x) {
          light += p.at(x, y).luma() > 70;
          slot += p.at(x, y).luma() < 14;
        }
      EXPECT_GT(light, 40) << "columns " << x0 << "-" << x0 + 159 << " are plain metal";
      EXPECT_GT(slot, 200) << "columns " << x0 << "-" << x0 + 159 << " are plain metal";
    }
  }
}

TEST(Icon, HasRealAlphaAndMatchesItsPng) {
  const Picture bmp = load(data_file("Icon.bmp"));
  const Picture png = load(data_file("zorvan-attack.png"));
  const Picture big = load(data_file("zorvan-attack-64.png"));
  for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    EXPECT_EQ(bmp.at(x, y).a, 0) << "corner " << x << "," << y;
    EXPECT_EQ(png.at(x, y).a, 0);
  }
  EXPECT_EQ(bmp.at(16, 16).a, 255);
  EXPECT_EQ(big.at(32, 32).a, 255);
  EXPECT_EQ(big.at(0, 0).a, 0);
  double d = 0;
  for (std::size_t i = 0; i < bmp.px.size(); ++i) {
    const Px &a = bmp.px[i], &b = png.px[i];
    d += std::abs(a.a - b.a) + std::abs(a.r * a.a - b.r * b.a) / 255.0 + std::abs(a.g * a.a - b.g * b.a) / 255.0;
  }
  EXPECT_LT(d / double(bmp.px.size()), 3.0) << "Icon.bmp and zorvan-attack.png should be the same picture";
}

// Every size the desktop's icon theme gets is the same round badge: clear corners, a solid
// middle, and the Viper (bright) over the dark disc.
TEST(Icon, EverySizeIsTheSameBadge) {
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const Picture p =
        load(data_file(size == 32 ? "zorvan-attack.png" : "zorvan-attack-" + std::to_string(size) + ".png"));
    ASSERT_EQ(p.w, size);
    const int last = size - 1;
    for (const auto& [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) EXPECT_EQ(p.at(x, y).a, 0);
    EXPECT_EQ(p.at(size / 2, size / 2).a, 255);
    EXPECT_EQ(p.at(size / 2, size / 8).a, 255) << "the disc reaches near the top";
    double brightest = 0;
    for (const Px& px : p.px) brightest = std::max(brightest, px.luma());
    EXPECT_GT(brightest, 150) << "the craft shows";
  }
}

// The scalable icon is drawn, not a bitmap wrapped in SVG: any effect Cairo cannot express in
// SVG would come out as an embedded picture.
TEST(Icon, ScalableOneIsVectorArt) {
  const std::vector<unsigned char> b = bytes(data_file("zorvan-attack.svg"));
  const std::string svg(b.begin(), b.end());
  ASSERT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"256px\""), std::string::npos);
  EXPECT_NE(svg.find("height=\"256px\""), std::string::npos);
  EXPECT_NE(svg.find("radialGradient"), std::string::npos);
  EXPECT_EQ(svg.find("<image"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

}  // namespace
}  // namespace za_art_test
