// The ship stands out on every battle background in every heading. The measure: the share of the
// sprite's pixels whose colour lies at least 20 CIELAB units from every background pixel in the
// square one frame wider than the sprite on each side (assets/art/standout.h), taken at the
// hardest place and heading over an 8-pixel grid of the whole background. The ship must keep a
// third of its pixels in colours of its own everywhere; the enemy as well. And the backgrounds
// are rich in colour and light for all that.
#include "assets/art/standout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "art_view.h"

namespace za_art_test {
namespace {

constexpr double kLeastOwnShare = 1.0 / 3;

art::RgbImage rgb_of(const Picture& p) {
  art::RgbImage out(p.w, p.h);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const Px& q = p.at(x, y);
      std::uint8_t* d = out.at(x, y);
      d[0] = q.r;
      d[1] = q.g;
      d[2] = q.b;
    }
  return out;
}

void fill(art::RgbImage& img, int x0, int y0, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
}

// A small sky: dark blue with one pale star; a one-frame strip of 16 x 16 with a 4 x 4 blob on black.
struct Case {
  const char* what;
  std::uint8_t r, g, b;  // the blob's colour
  int x, y;              // where the sprite sits
  double share;
};

TEST(StandOut, CountsOnlyColoursTheSurroundingsLack) {
  art::RgbImage sky(128, 64);
  fill(sky, 0, 0, 128, 64, 12, 14, 34);
  fill(sky, 20, 20, 2, 2, 220, 226, 240);  // the star
  const Case cases[] = {
      {"a star-coloured sprite beside the star", 220, 226, 240, 24, 16, 0.0},
      {"the same sprite where no star is near", 220, 226, 240, 96, 24, 1.0},
      {"an orange sprite beside the star", 255, 110, 20, 24, 16, 1.0},
      {"a sprite the colour of the sky", 14, 16, 36, 96, 24, 0.0},
  };
  for (const Case& c : cases) {
    art::RgbImage strip(16, 16);
    fill(strip, 6, 6, 4, 4, c.r, c.g, c.b);
    EXPECT_DOUBLE_EQ(art::standout_share(sky, strip, 16, 0, c.x, c.y), c.share) << c.what;
  }
}

TEST(StandOut, HalfOwnColouredSpriteScoresHalf) {
  art::RgbImage sky(64, 64);
  fill(sky, 0, 0, 64, 64, 12, 14, 34);
  fill(sky, 30, 30, 2, 2, 220, 226, 240);
  art::RgbImage strip(16, 16);
  fill(strip, 4, 4, 4, 8, 220, 226, 240);
  fill(strip, 8, 4, 4, 8, 255, 110, 20);
  EXPECT_DOUBLE_EQ(art::standout_share(sky, strip, 16, 0, 24, 24), 0.5);
  const art::Standing worst = art::hardest_place(sky, strip, 16);
  EXPECT_DOUBLE_EQ(worst.share, 0.5) << "the star is in reach from the hardest place";
}

struct Sprite {
  const char* strip;
  const char* who;
};

class StandsOutOn : public ::testing::TestWithParam<const char*> {};

TEST_P(StandsOutOn, EveryBackgroundInEveryHeading) {
  const art::RgbImage bg = rgb_of(load(game_file(GetParam())));
  for (const Sprite& s : {Sprite{"ViperImages.bmp", "ship"}, Sprite{"ZorvanImages.bmp", "enemy"}}) {
    const art::Standing worst = art::hardest_place(bg, rgb_of(load(data_file(s.strip))), 32);
    EXPECT_GE(worst.share, kLeastOwnShare)
        << "the " << s.who << " in heading " << worst.frame << " at " << worst.x << ", " << worst.y << " on "
        << GetParam() << " has only " << worst.share * 100 << " % of its pixels in colours of its own";
  }
}

// Rich as the screens around them, the ship standing out all the same: Hasler and
// Suesstrunk's colourfulness of the 8-bit picture (the title scores about 53, the briefing 26)
// and its mean luminance (Rec. 709 luma of the 8-bit values, 0 ... 1).
TEST_P(StandsOutOn, TheBackgroundIsAsColourfulAndLightAsTheScreensAroundIt) {
  const Picture p = load(game_file(GetParam()));
  double n = 0, rg_sum = 0, rg_sq = 0, yb_sum = 0, yb_sq = 0, luma = 0;
  for (const Px& q : p.px) {
    const double rg = double(q.r) - q.g, yb = 0.5 * (double(q.r) + q.g) - q.b;
    rg_sum += rg, rg_sq += rg * rg, yb_sum += yb, yb_sq += yb * yb, luma += q.luma() / 255;
    ++n;
  }
  const double rg_mean = rg_sum / n, yb_mean = yb_sum / n;
  const double rg_var = rg_sq / n - rg_mean * rg_mean, yb_var = yb_sq / n - yb_mean * yb_mean;
  const double colourfulness = std::sqrt(rg_var + yb_var) + 0.3 * std::hypot(rg_mean, yb_mean);
  EXPECT_GE(colourfulness, 25.0) << GetParam() << " reads as murky";
  EXPECT_GE(luma / n, 0.10) << GetParam() << " is nearly black";
}

INSTANTIATE_TEST_SUITE_P(Battle, StandsOutOn, ::testing::Values("BG1.jpg", "BG2.jpg", "BG3.jpg"),
                         [](const auto& instance) { return std::string(instance.param).substr(0, 3); });

}  // namespace
}  // namespace za_art_test
