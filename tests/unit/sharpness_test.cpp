// How sharp the play area's stretched pictures look in a large window. The measure is the mean
// absolute Laplacian of the luminance beyond rounding (below): how much each pixel stands out
// from its four neighbours, which a soft, blown-up picture lacks and fine stars, edges and type
// have. At 1920 x 1340 the title and each background must be at least 1.5 times as sharp as
// their 640 x 400 file enlarged bilinearly, and within a fifth of the same picture drawn at that
// size by make_art.
//
// It paints through the game's own window on the headless platform: the pixels it judges are
// those the window presents, painted by the same painter from the copies the picture worker
// decoded, with nothing in between (a screen capture would add only the X server's copy).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.h"
#include "scene/picture.h"

namespace {

constexpr int kW = 1920, kH = 1340;

double luminance(std::uint32_t p) {
  return 0.299 * double(p >> 16 & 0xFF) + 0.587 * double(p >> 8 & 0xFF) + 0.114 * double(p & 0xFF);
}

// The mean absolute Laplacian of the luminance over the w x h top-left part of `s` (ARGB8888),
// less the 4 grey levels that rounding to 8 bits alone can make: the backgrounds are mostly
// smooth gas, and over it the plain mean measures rounding and JPEG noise, not detail (drawn at
// 1920 x 1340 by make_art they score no higher than their small file blown up).
double sharpness(const SDL_Surface& s, int w, int h) {
  auto y_at = [&](int x, int y) {
    return luminance(static_cast<const std::uint32_t*>(s.pixels)[static_cast<std::ptrdiff_t>(y) * s.pitch / 4 + x]);
  };
  constexpr double kRounding = 4;
  double sum = 0;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      sum += std::max(
          0.0, std::abs(4 * y_at(x, y) - y_at(x - 1, y) - y_at(x + 1, y) - y_at(x, y - 1) - y_at(x, y + 1)) - kRounding);
  return sum / (double(w - 2) * double(h - 2));
}

class Sharpness : public ::testing::TestWithParam<const char*> {};

TEST_P(Sharpness, AStretchedPictureIsAsSharpAsOneDrawnAtThatSize) {
  const std::string name = GetParam();
  const std::filesystem::path dir = za_test::game_dir();
  za_test::Game game({.program_dir = dir, .current_dir = ZA_RULES_GAME_DIR, .client = {kW, kH + 60}});
  ASSERT_EQ(game->Arena.Width, kW);
  ASSERT_EQ(game->Arena.Height, kH);
  game->Arena.Picture = game->pictures().load(dir, name);
  game.paint();
  game->pictures().settle();
  game.paint();
  const double shown = sharpness(*game.window.last_frame(), kW, kH);

  const scene::Picture plain = scene::load_picture(dir, name);
  ASSERT_EQ(plain.width(), 640);
  const scene::SurfacePtr enlarged = scene::make_surface(kW, kH);
  ASSERT_EQ(SDL_SoftStretchLinear(plain.surface(), nullptr, enlarged.get(), nullptr), 0);
  const double blown_up = sharpness(*enlarged, kW, kH);

  const std::filesystem::path drawn_file =
      std::filesystem::temp_directory_path() / ("za-sharpness-" + std::to_string(::getpid()) + ".bmp");
  const std::string command = std::string(ZA_TEST_MAKE_ART) + " --render " + name + " " + std::to_string(kW) + " " +
                              std::to_string(kH) + " " + drawn_file.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const scene::Picture drawn = scene::load_picture(drawn_file.parent_path(), drawn_file.filename().string());
  std::filesystem::remove(drawn_file);
  ASSERT_EQ(drawn.width(), kW);
  const double at_size = sharpness(*drawn.surface(), kW, kH);

  std::printf("%s at %d x %d: shown %.3f, its file enlarged %.3f (%.2f times), drawn at that size %.3f (%+.1f %%)\n",
              name.c_str(), kW, kH, shown, blown_up, shown / blown_up, at_size, (shown / at_size - 1) * 100);
  RecordProperty("shown", std::to_string(shown));
  RecordProperty("enlarged", std::to_string(blown_up));
  RecordProperty("drawn", std::to_string(at_size));
  EXPECT_GE(shown, 1.5 * blown_up);
  EXPECT_NEAR(shown, at_size, 0.2 * at_size);
}

INSTANTIATE_TEST_SUITE_P(PlayArea, Sharpness, ::testing::Values("ZorvanAttack.bmp", "BG1.jpg", "BG2.jpg", "BG3.jpg"),
                         [](const auto& instance) {
                           std::string n = instance.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
