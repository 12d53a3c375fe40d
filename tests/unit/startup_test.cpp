// Start-up and the attract cycle: what creation opens and shows, and the title → briefing
// timeline from creation and from a game over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "scene/file_lookup.h"

namespace {

namespace fs = std::filesystem;


using za_test::shows;

// What creation opens from the current directory.
const std::vector<std::string> kOpenedAtCreation = {"MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3",
                                                    "GameOver.mp3",  "Explosion.mp3",    "Mine_Black.avi"};

// Everything up to the first advance is the state creation itself leaves, before game time has
// moved.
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
  // The clip is already open and active at creation, but stays hidden.
  EXPECT_TRUE(f.MineAnimate.Active());
  EXPECT_FALSE(f.MineAnimate.Visible);
  // The music timer is armed with an interval of 1, so a single millisecond is enough for the
  // first start.
  game.advance(1);
  ASSERT_FALSE(game.audio.calls.empty());
  EXPECT_EQ(game.audio.calls.back().voice, 0);  // MainTheme, from the start
  EXPECT_EQ(game.audio.calls.back().from_frame, 0u);
}

TEST(Startup, ThePicturesBegunBeforeTheWindowAreTheOnesCreationShows) {
  scene::PicturePrefetch pictures;
  TForm1::FirstPictures(pictures, za_test::game_dir() / "Zorvan_Attack");
  // Holding keeps the briefing from being read ahead, so the count below covers only what creation
  // shows.
  pictures.hold();
  pictures.settle();
  za_test::Game game({.pictures = &pictures});
  // Five built in (the status strip's design picture and the four sprite strips), the title and
  // the standby strip: none decoded again.
  EXPECT_EQ(pictures.hits(), 7);
  EXPECT_TRUE(shows(game->Arena, "ZorvanAttack.bmp"));
  EXPECT_TRUE(shows(game->HUD, "HUD_Standby.bmp"));
  pictures.go();
  // Waits for the briefing to be decoded before the ten seconds run out, so that showing it counts
  // as the eighth hit.
  pictures.settle();
  game.advance(10000);
  EXPECT_TRUE(shows(game->Arena, "Mission.Bmp"));
  EXPECT_EQ(pictures.hits(), 8) << "once let go, the briefing is read ahead";
}

TEST(Startup, TheBriefingReplacesTheTitleAfterTenSecondsAndThenNothingChanges) {
  za_test::Game game;
  auto& f = game.form();
  // One millisecond short of the change, so the two checks pin it to exactly 10000 ms.
  game.advance(9999);
  EXPECT_TRUE(shows(f.Arena, "ZorvanAttack.bmp"));
  game.advance(1);
  EXPECT_TRUE(shows(f.Arena, "Mission.Bmp"));
  EXPECT_FALSE(f.SplashTimer.Enabled);
  const std::uint64_t briefing = f.Arena.Picture.id();
  // Twelve times as long as the title stayed up: the cycle ends at the briefing and does not go
  // round again.
  game.advance(120000);
  EXPECT_EQ(f.Arena.Picture.id(), briefing);
}

// Each picture stays ten seconds. The splash timer must still run after the first change, to bring
// the briefing, and be off after the second.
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
  // Four seconds into the title's ten, so the change to the briefing is still pending when the
  // game is launched.
  game.advance(4000);
  game.launch();
  const std::uint64_t background = game->Arena.Picture.id();
  // With these timers off, a changed picture could only come from an attract cycle that went on
  // running.
  game->LevelTimer.Enabled = false;  // no background changes in this test
  game->ZorvanTimer1.Enabled = false;
  game.advance(30000);
  EXPECT_EQ(game->Arena.Picture.id(), background);
}

TEST(Startup, PicturesComeFromTheProgramsDirectoryAndSoundsFromTheCurrentOne) {
  // A current directory with the sound files and the clip alone, under other spellings.
  std::vector<std::string> others;
  // Collects every game file that creation does not open from the current directory, pictures
  // included, so that the copy made below lacks them all.
  for (const auto& entry : fs::directory_iterator(za_test::game_dir()))
    if (std::find(kOpenedAtCreation.begin(), kOpenedAtCreation.end(), entry.path().filename()) == kOpenedAtCreation.end())
      others.push_back(entry.path().filename().string());
  const za_test::GameDirWithout elsewhere(others);
  // Lower-case names on disk show that the lookup ignores case: "MainTheme.mp3" has to be found as
  // "maintheme.mp3".
  for (const std::string& f : kOpenedAtCreation) fs::rename(elsewhere.path() / f, elsewhere.path() / scene::lower_ascii(f));
  {
    // Only the current directory is replaced. It holds no pictures, so a title on show must have
    // come from the program's directory.
    za_test::Game game({.current_dir = elsewhere.path()});
    EXPECT_TRUE(game.window.alerts.empty());
    EXPECT_TRUE(shows(game->Arena, "ZorvanAttack.bmp"));
  }
  // And in a directory without them, creation fails naming the first missing file.
  fs::remove(elsewhere.path() / "maintheme.mp3");
  // The message quotes the name the game asks for, not the lower-case spelling the file had on
  // disk.
  const std::string failure = za_test::creation_failure({.current_dir = elsewhere.path()});
  EXPECT_NE(failure.find("\"MainTheme.mp3\""), std::string::npos) << failure;
}

TEST(Startup, EachMissingSoundFileOrTheClipEndsCreationNamingIt) {
  // A fresh directory for each turn lacks one file only, so the name in the message can't be that
  // of another missing file.
  for (const std::string& missing : kOpenedAtCreation) {
    const za_test::GameDirWithout dir(missing);
    const std::string failure = za_test::creation_failure({.current_dir = dir.path()});
    EXPECT_NE(failure.find("\"" + missing + "\""), std::string::npos) << missing << ": " << failure;
  }
}

TEST(Startup, ABrokenClipEndsCreationWithTheReason) {
  // Sixteen bytes that begin like an AVI file and stop at the first list: the clip is found but
  // cannot be opened.
  const za_test::GameDirWithout dir("Mine_Black.avi", "RIFF....AVI LIST");
  const std::string failure = za_test::creation_failure({.current_dir = dir.path()});
  // The colon and space after the name show that a reason follows it.
  EXPECT_NE(failure.find("\"Mine_Black.avi\": "), std::string::npos) << failure;
}

TEST(Startup, ATitleThatFailsLeavesTheRestOfCreationUndoneButTheLaunchButtonWorks) {
  const za_test::GameDirWithout dir("ZorvanAttack.bmp");
  // The picture is missing from the program's directory, and unlike a missing sound this does not
  // end creation: the game exists and shows one alert.
  za_test::Game game({.program_dir = dir.path()});
  ASSERT_EQ(game.window.alerts.size(), 1u);
  EXPECT_NE(game.window.alerts[0].find("\"ZorvanAttack.bmp\""), std::string::npos);
  // A complete creation enables both timers and sets the colour to black. Here all three show that
  // the steps after the title were not reached.
  EXPECT_FALSE(game->AudioTimer.Enabled);
  EXPECT_FALSE(game->SplashTimer.Enabled);
  EXPECT_NE(game->Color.r, 0);
  // The launch must not depend on those skipped steps: the player still gets into the game.
  game.launch();
  EXPECT_EQ(game->Player.Tag, 1);
}

}  // namespace
