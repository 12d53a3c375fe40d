// The game window as built from its stored design: inventory, layout, the status strip's
// overlays, painting, and the failure of a picture while the game goes on.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace {

TEST(Window, ElementsAreCreatedInTheDesignOrderWhichIsThePaintOrder) {
  za_test::Game game;
  std::vector<std::string> names;
  for (const scene::Element* e : game->elements()) names.push_back(e->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"HUD", "Start", "Arena", "Zorvan1", "Path", "Mine", "Debug", "TempZorvan1",
                                             "Player", "Score", "HighScore", "Level", "Zorvan2", "Explode",
                                             "TempExplode", "TempMine", "TempZorvan2", "TempViper", "MineAnimate"}));
}

TEST(Window, EnlargingKeepsTheStatusStripAtTheBottomAndMovesItsOverlays) {
  za_test::Game game;
  game.resize(1000, 700);
  auto& f = game.form();
  EXPECT_EQ(f.HUD.BoundsRect(), (platform::Rect{0, 640, 1000, 60}));
  EXPECT_EQ(f.Arena.BoundsRect(), (platform::Rect{0, 0, 1000, 640}));
  EXPECT_EQ(f.Level.Left, 5);
  EXPECT_EQ(f.Level.Top, 650);
  EXPECT_EQ(f.Score.Left, 144);
  EXPECT_EQ(f.HighScore.Left, 279);
  EXPECT_EQ(f.Score.Top, 650);
  EXPECT_EQ(f.MineAnimate.Left, 427);
  EXPECT_EQ(f.MineAnimate.Top, 654);
  EXPECT_EQ(f.Start.Left, 511);
  EXPECT_EQ(f.Start.Top, 652);
  game.paint();
  const scene::Picture title = scene::load_picture(za_test::game_dir(), "ZorvanAttack.bmp");
  // The title is stretched over the whole play area: its corners are at the area's corners, in
  // the stand-in the first paint shows and once the picture worker has scaled it, from its copy
  // drawn at twice the size.
  auto colour_at = [&](const scene::Picture& p, int x, int y) {
    const auto* row = static_cast<const std::uint8_t*>(p.surface()->pixels) + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.surface()->pitch);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFFu;
  };
  const bool copy_made = std::filesystem::exists(za_test::game_dir() / "ZorvanAttack@2x.bmp");
  const scene::Picture sharper = copy_made ? scene::load_picture(za_test::game_dir(), "ZorvanAttack@2x.bmp") : title;
  const scene::Picture scaled(scene::make_surface(1000, 640));
  scene::resample(*sharper.surface(), *scaled.surface());
  // (Which one the first paint shows depends on how far the worker has got.)
  const std::uint32_t first_corner = game.pixel(0, 0), last_corner = game.pixel(999, 639);
  EXPECT_TRUE((first_corner == colour_at(title, 0, 0) && last_corner == colour_at(title, 639, 399)) ||
              (first_corner == colour_at(sharper, 0, 0) &&
               last_corner == colour_at(sharper, sharper.width() - 1, sharper.height() - 1)) ||
              (first_corner == colour_at(scaled, 0, 0) && last_corner == colour_at(scaled, 999, 639)));
  game->pictures().settle();
  game.paint();
  EXPECT_EQ(game.pixel(0, 0), colour_at(scaled, 0, 0));
  EXPECT_EQ(game.pixel(999, 639), colour_at(scaled, 999, 639));
}

TEST(Window, TheStatusLabelsShowTheirNumbersInTheDesignColour) {
  za_test::Game game;
  game->Score.Caption = "88888";
  game.paint();
  int green = 0;
  for (int y = 410; y < 435; ++y)
    for (int x = 144; x < 264; ++x) green += game.pixel(x, y) == 0xC0DCC0u;
  EXPECT_GT(green, 150);
}

TEST(Window, APictureThatFailsIsReportedByNameAndTheGameGoesOn) {
  za_test::Game game;
  game->Path.Caption = "/nonexistent/";
  game.advance(10000);  // the briefing is due
  ASSERT_EQ(game.window.alerts.size(), 1u);
  EXPECT_NE(game.window.alerts[0].find("\"Mission.Bmp\""), std::string::npos) << game.window.alerts[0];
  EXPECT_TRUE(game->SplashTimer.Enabled);  // the step that disables it was skipped
  game.advance(500);
  EXPECT_TRUE(game->MineTimer.Enabled);
}

TEST(Window, AtRestTheHiddenMineWakesTheLoopOnceASecondAndKeepsItsCount) {
  za_test::Game game;
  game->AudioTimer.Enabled = false;
  game->SplashTimer.Enabled = false;
  game.paint();
  const std::uint64_t ticks = game->MineTimer.ticks();
  int wakes = 0;
  const std::uint64_t end = game.now() + 10000;
  for (auto next = game->next_deadline(); next && *next <= end; next = game->next_deadline()) {
    game.advance(*next - game.now());
    ++wakes;
  }
  EXPECT_LE(wakes, 10);
  game.advance(end - game.now());
  game.glide(300, 200);  // input sees every turn made
  EXPECT_EQ(game->MineTimer.ticks(), ticks + 200);
}

TEST(Window, AHiddenClipPlayingCostsNoFrames) {
  za_test::Game game;
  game->MineTimer.Enabled = false;
  game->AudioTimer.Enabled = false;
  game->SplashTimer.Enabled = false;
  ASSERT_TRUE(game->MineAnimate.Active());
  game.paint();
  EXPECT_EQ(game->next_deadline(), std::nullopt);
  game->MineAnimate.Visible = true;
  ASSERT_TRUE(game->next_deadline().has_value());
  const int presents = game.window.presents;
  game.advance(1000);
  game.paint();
  game.advance(*game->next_deadline() - game.now());
  EXPECT_TRUE(game.paint());
  EXPECT_EQ(game.window.presents, presents + 2);
}

}  // namespace
