// Start-up and the attract cycle: what creation opens and shows, and the title → briefing
// timeline from creation and from a game over.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "harness.h"
#include "scene/file_lookup.h"

namespace {

namespace fs = std::filesystem;



// Pictures are compared by their pixels, since each load makes a new bitmap.
bool shows(const scene::Image& image, const std::string& name) {
  const scene::Picture expected = scene::load_picture(za_test::game_dir(), name);
  SDL_Surface* a = image.Picture.surface();
  SDL_Surface* b = expected.surface();
  if (a == nullptr || a->w != b->w || a->h != b->h) return false;
  for (int y = 0; y < a->h; ++y)
    if (std::memcmp(static_cast<std::uint8_t*>(a->pixels) + y * a->pitch, static_cast<std::uint8_t*>(b->pixels) + y * b->pitch,
                    static_cast<std::size_t>(a->w) * 4) != 0)
      return false;
  return true;
}

TEST(Startup, CreationShowsTheTitleAndTheStandbyStripAndStartsTheTitleMusic) {
  za_test::Game game;
  auto& f = game.form();
  EXPECT_EQ(f.Path.Caption, za_test::game_dir().string() + "/");
  EXPECT_TRUE(shows(f.Arena, "ZorvanAttack.bmp"));
  EXPECT_TRUE(shows(f.HUD, "HUD_Standby.bmp"));
  EXPECT_EQ(f.Color.r + f.Color.g + f.Color.b, 0);
  EXPECT_EQ(f.AudioTimer.Tag, 1);
  EXPECT_TRUE(f.AudioTimer.Enabled);
  EXPECT_EQ(f.AudioTimer.Interval, 1u);
  EXPECT_TRUE(f.SplashTimer.Enabled);
  EXPECT_TRUE(f.Start.Enabled);
  EXPECT_TRUE(f.MineAnimate.Active());
  EXPECT_FALSE(f.MineAnimate.Visible);
  game.advance(1);
  ASSERT_FALSE(game.audio.calls.empty());
  EXPECT_EQ(game.audio.calls.back().voice, 0);  // MainTheme, from the start
  EXPECT_EQ(game.audio.calls.back().from_frame, 0u);
}

TEST(Startup, TheBriefingReplacesTheTitleAfterTenSecondsAndThenNothingChanges) {
  za_test::Game game;
  auto& f = game.form();
  game.advance(9999);
  EXPECT_TRUE(shows(f.Arena, "ZorvanAttack.bmp"));
  game.advance(1);
  EXPECT_TRUE(shows(f.Arena, "Mission.Bmp"));
  EXPECT_FALSE(f.SplashTimer.Enabled);
  const std::uint64_t briefing = f.Arena.Picture.id();
  game.advance(120000);
  EXPECT_EQ(f.Arena.Picture.id(), briefing);
}

TEST(Startup, AfterAGameOverTheGameOverPictureThenTheTitleThenTheBriefing) {
  za_test::Game game;
  game.launch();
  game->GameOver();
  auto& f = game.form();
  EXPECT_TRUE(shows(f.Arena, "GameOver.jpg"));
  game.advance(10000);
  EXPECT_TRUE(shows(f.Arena, "ZorvanAttack.bmp"));
  EXPECT_TRUE(f.SplashTimer.Enabled);
  game.advance(10000);
  EXPECT_TRUE(shows(f.Arena, "Mission.Bmp"));
  EXPECT_FALSE(f.SplashTimer.Enabled);
}

TEST(Startup, ALaunchDuringTheTitleStopsTheAttractCycle) {
  za_test::Game game;
  game.advance(4000);
  game.launch();
  const std::uint64_t background = game->Arena.Picture.id();
  game->LevelTimer.Enabled = false;  // no background changes in this test
  game->ZorvanTimer1.Enabled = false;
  game.advance(30000);
  EXPECT_EQ(game->Arena.Picture.id(), background);
}

TEST(Startup, PicturesComeFromTheProgramsDirectoryAndSoundsFromTheCurrentOne) {
  const fs::path elsewhere = fs::temp_directory_path() / ("za-cwd-" + std::to_string(::getpid()));
  fs::create_directories(elsewhere);
  for (const char* f : {"MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3", "Explosion.mp3", "Mine_Black.avi"})
    fs::copy_file(za_test::game_dir() / f, elsewhere / scene::lower_ascii(f), fs::copy_options::overwrite_existing);
  {
    za_test::Game game({.current_dir = elsewhere});
    EXPECT_TRUE(game.window.alerts.empty());
    EXPECT_TRUE(shows(game->Arena, "ZorvanAttack.bmp"));
  }
  // And in a directory without them, creation fails naming the first missing file.
  fs::remove(elsewhere / "mainTheme.mp3");
  fs::remove(elsewhere / "maintheme.mp3");
  try {
    za_test::Game game({.current_dir = elsewhere});
    ADD_FAILURE() << "created without MainTheme.mp3";
  } catch (const scene::OpenError& e) {
    EXPECT_NE(std::string(e.what()).find("\"MainTheme.mp3\""), std::string::npos) << e.what();
  }
  fs::remove_all(elsewhere);
}

TEST(Startup, EachMissingSoundFileOrTheClipEndsCreationNamingIt) {
  for (const char* missing : {"MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3", "Explosion.mp3", "Mine_Black.avi"}) {
    const fs::path dir = fs::temp_directory_path() / ("za-missing-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* f : {"MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3", "Explosion.mp3", "Mine_Black.avi"})
      if (std::string(f) != missing) fs::copy_file(za_test::game_dir() / f, dir / f, fs::copy_options::overwrite_existing);
    try {
      za_test::Game game({.current_dir = dir});
      ADD_FAILURE() << "created without " << missing;
    } catch (const scene::OpenError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + missing + "\""), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
  }
}

TEST(Startup, ABrokenClipEndsCreationWithTheReason) {
  const fs::path dir = fs::temp_directory_path() / ("za-badclip-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* f : {"MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3", "Explosion.mp3"})
    fs::copy_file(za_test::game_dir() / f, dir / f, fs::copy_options::overwrite_existing);
  std::ofstream(dir / "Mine_Black.avi") << "RIFF....AVI LIST";
  try {
    za_test::Game game({.current_dir = dir});
    ADD_FAILURE() << "created with a broken clip";
  } catch (const scene::OpenError& e) {
    EXPECT_NE(std::string(e.what()).find("\"Mine_Black.avi\": "), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}

TEST(Startup, ATitleThatFailsLeavesTheRestOfCreationUndoneButTheLaunchButtonWorks) {
  const fs::path dir = fs::temp_directory_path() / ("za-notitle-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(za_test::game_dir()))
    if (entry.is_regular_file() && entry.path().filename() != "ZorvanAttack.bmp") fs::copy_file(entry.path(), dir / entry.path().filename());
  {
    za_test::Game game({.program_dir = dir});
    ASSERT_EQ(game.window.alerts.size(), 1u);
    EXPECT_NE(game.window.alerts[0].find("\"ZorvanAttack.bmp\""), std::string::npos);
    EXPECT_FALSE(game->AudioTimer.Enabled);
    EXPECT_FALSE(game->SplashTimer.Enabled);
    EXPECT_NE(game->Color.r, 0);
    game.launch();
    EXPECT_EQ(game->Player.Tag, 1);
  }
  fs::remove_all(dir);
}

}  // namespace
