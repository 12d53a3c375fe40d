// The ship stands out on every battle background in every heading. The measure: the share of the
// sprite's pixels whose colour lies at least 20 CIELAB units from every background pixel in the
// square one frame wider than the sprite on each side (assets/art/standout.h), taken at the
// hardest place and heading over an 8-pixel grid of the whole background. The ship must keep a
// third of its pixels in colours of its own everywhere; the enemy as well.
#include "assets/art/standout.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Battle, StandsOutOn, ::testing::Values("BG1.jpg", "BG2.jpg", "BG3.jpg"),
                         [](const auto& info) { return std::string(info.param).substr(0, 3); });

}  // namespace
}  // namespace za_art_test
