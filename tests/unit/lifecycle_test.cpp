// One game from the launch button to game over: the countdown, the launch and its random
// draws, enemy spawning, game over and the high score, a second game, recovery when a
// picture cannot be loaded, and a play area too small for the launch and spawn ranges.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace {

using Call = platform::headless::RecordingAudio::Call;

using enum za_test::Voice;

// Launch draws that put the enemy in the top-left corner, drifting straight down, and the
// ship in the bottom-right corner: several seconds pass before the enemy can reach it.
const std::vector<int> kQuietLaunch = {0, 0, 0, 0, 599, 0};

void click_start(za_test::Game& game) { game.click(game->Start.Left + 10, game->Start.Top + 10); }

bool plays_at(const za_test::Game& game, int voice, std::uint64_t at) {
  return std::any_of(game.audio.calls.begin(), game.audio.calls.end(), [&](const Call& c) {
    return c.kind == Call::Play && c.voice == voice && c.at_ms == at && c.from_frame == 0;
  });
}

bool play_timers_off(TForm1& f) {
  return !f.ZorvanTimer1.Enabled && !f.ZorvanTimer2.Enabled && !f.LevelTimer.Enabled && !f.ScoreTimer.Enabled;
}

using za_test::warps;

TEST(Lifecycle, TheLaunchButtonCountsDownThreeTwoOneThenLaunchesOntoBackgroundOne) {
  za_test::Game game;
  auto& f = game.form();
  game.window.set_origin({120, 80});
  game.advance(2500);  // part way through the title
  // Enemy: Y 3 + 5, X 100 + 10 (left half, so DX = +7), DY 6 + 4. Ship: x 250 + 10, y 400 − 40 − 20.
  f.random.script({3, 100, 6, 7, 250, 20});
  const std::uint64_t click = game.now();
  click_start(game);
  EXPECT_FALSE(f.Start.Enabled);
  EXPECT_TRUE(za_test::shows(f.HUD, "HUD_Playing.bmp"));
  EXPECT_TRUE(za_test::shows(f.Arena, "Viper3.jpg"));
  EXPECT_FALSE(f.SplashTimer.Enabled);
  EXPECT_EQ(f.AudioTimer.Tag, 2);
  game.advance(1);
  EXPECT_TRUE(plays_at(game, kLaunchVipers, click + 1));

  struct During {
    std::uint64_t at;
    const char* picture;
  };
  for (const During& d : {During{999, "Viper3.jpg"}, During{1000, "Viper2.jpg"}, During{1999, "Viper2.jpg"},
                          During{2000, "Viper1.jpg"}, During{2999, "Viper1.jpg"}}) {
    SCOPED_TRACE(d.at);
    game.advance(click + d.at - game.now());
    EXPECT_TRUE(za_test::shows(f.Arena, d.picture));
    EXPECT_FALSE(f.Start.Enabled);
    EXPECT_EQ(f.Player.Tag, 0);
    EXPECT_FALSE(f.Player.Visible);
    EXPECT_FALSE(f.Zorvan1.Visible);
    EXPECT_TRUE(play_timers_off(f));
    EXPECT_EQ(f.random.scripted_left(), 6u);  // nothing is drawn before the launch
    // The launch button takes no clicks during the countdown.
    const int countdown = f.LaunchTimer.Tag;
    const auto due = f.LaunchTimer.due();
    click_start(game);
    EXPECT_EQ(f.LaunchTimer.Tag, countdown);
    EXPECT_EQ(f.LaunchTimer.due(), due);
  }
  EXPECT_TRUE(warps(game).empty());

  game.advance(1);  // t = 3 s
  EXPECT_TRUE(za_test::shows(f.Arena, "BG1.jpg"));
  EXPECT_EQ(f.Path.Tag, 1);
  EXPECT_FALSE(f.LaunchTimer.Enabled);
  EXPECT_EQ(f.random.scripted_left(), 0u);
  EXPECT_TRUE(f.Zorvan1.Visible);
  EXPECT_EQ(f.Zorvan1.Left, 110);
  EXPECT_EQ(f.Zorvan1.Top, 8);
  EXPECT_EQ(f.Zorvan1.Tag, 10);
  EXPECT_EQ(f.EnemyState[1].X, 110);
  EXPECT_EQ(f.EnemyState[1].Y, 8);
  EXPECT_EQ(f.EnemyState[1].DY, 10);
  EXPECT_EQ(f.EnemyState[1].DX, 7);
  EXPECT_FALSE(f.Zorvan2.Visible);
  EXPECT_FALSE(f.Mine.Visible);
  EXPECT_FALSE(f.MineAnimate.Visible);
  EXPECT_EQ(f.MineAnimate.Tag, 0);
  EXPECT_TRUE(f.Player.Visible);
  EXPECT_EQ(f.Player.Tag, 1);
  EXPECT_EQ(f.LastMouseX, 260);
  EXPECT_EQ(f.LastMouseY, 345);
  // The pointer went to the screen position of the ship's top-left corner, and that move
  // has centred the ship there.
  EXPECT_EQ(warps(game), (std::vector<platform::Point>{{120 + 260, 80 + 340}}));
  EXPECT_EQ(f.Player.Left, 260 - 16);
  EXPECT_EQ(f.Player.Top, 340 - 16);
  EXPECT_TRUE(f.ZorvanTimer1.Enabled);
  EXPECT_FALSE(f.ZorvanTimer2.Enabled);
  EXPECT_FALSE(f.SecondEnemyLaunched);
  EXPECT_TRUE(f.LevelTimer.Enabled);
  EXPECT_TRUE(f.ScoreTimer.Enabled);
  EXPECT_EQ(f.AudioTimer.Tag, 2);
  EXPECT_FALSE(f.Start.Enabled);
  EXPECT_FALSE(f.SplashTimer.Enabled);
  EXPECT_TRUE(game.window.alerts.empty());
}

TEST(Lifecycle, TheLaunchDrawsTheEnemyThenTheShipFromTheirRanges) {
  // The same seed in a second generator gives the draws the launch must make: the enemy's Y, X,
  // DY and DX, then the ship's x and y, each from its own range.
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    za_test::Game game;
    auto& f = game.form();
    scene::Random expected;
    expected.seed(seed);
    f.random.seed(seed);
    game.launch();
    const int y = expected(20) + 5;
    const int x = expected(610) + 10;
    const int dy = expected(15) + 4;
    const int dx = x > 320 ? -expected(20) : expected(20);
    const int ship_x = expected(600) + 10;
    const int ship_y = 400 - 40 - expected(100);
    EXPECT_EQ(f.Zorvan1.Left, x);
    EXPECT_EQ(f.Zorvan1.Top, y);
    EXPECT_EQ(f.EnemyState[1].DX, dx);
    EXPECT_EQ(f.EnemyState[1].DY, dy);
    EXPECT_EQ(f.LastMouseX, ship_x);
    EXPECT_EQ(f.LastMouseY, ship_y + 5);
    EXPECT_GE(ship_x, 10);
    EXPECT_LE(ship_x, 640 - 31);
    EXPECT_GE(ship_y, 400 - 139);
    EXPECT_LE(ship_y, 400 - 40);
  }
}

TEST(Lifecycle, SpawnDrawsYXDYAndDXFromTheirRangesAt640) {
  za_test::Game game;
  auto& f = game.form();
  scene::Random expected;
  f.random.seed(2024);
  expected.seed(2024);
  int min_x = 1000, max_x = -1000, min_y = 1000, max_y = -1000, min_dy = 1000, max_dy = -1000;
  int left_dx_min = 1000, left_dx_max = -1000, right_dx_min = 1000, right_dx_max = -1000;
  for (int i = 0; i < 5000; ++i) {
    f.SpawnEnemy(f.Zorvan2, 2);
    const int y = expected(20) + 5;
    const int x = expected(610) + 10;
    const int dy = expected(15) + 4;
    const int dx = x > 320 ? -expected(20) : expected(20);
    const TEnemyState& s = f.EnemyState[2];
    ASSERT_EQ(s.Y, y) << "spawn " << i;
    ASSERT_EQ(s.X, x) << "spawn " << i;
    ASSERT_EQ(s.DY, dy) << "spawn " << i;
    ASSERT_EQ(s.DX, dx) << "spawn " << i;
    ASSERT_EQ(f.Zorvan2.Left, s.X);
    ASSERT_EQ(f.Zorvan2.Top, s.Y);
    min_x = std::min(min_x, s.X), max_x = std::max(max_x, s.X);
    min_y = std::min(min_y, s.Y), max_y = std::max(max_y, s.Y);
    min_dy = std::min(min_dy, s.DY), max_dy = std::max(max_dy, s.DY);
    if (s.X >= 321) {
      right_dx_min = std::min(right_dx_min, s.DX), right_dx_max = std::max(right_dx_max, s.DX);
    } else {
      left_dx_min = std::min(left_dx_min, s.DX), left_dx_max = std::max(left_dx_max, s.DX);
    }
  }
  EXPECT_EQ(min_x, 10);
  EXPECT_EQ(max_x, 619);
  EXPECT_EQ(min_y, 5);
  EXPECT_EQ(max_y, 24);
  EXPECT_EQ(min_dy, 4);
  EXPECT_EQ(max_dy, 18);
  EXPECT_EQ(right_dx_min, -19);  // the right half drifts left or straight down
  EXPECT_EQ(right_dx_max, 0);
  EXPECT_EQ(left_dx_min, 0);  // the left half right or straight down
  EXPECT_EQ(left_dx_max, 19);
  EXPECT_EQ(f.EnemyState[1].X, 0);  // slot 1 is Zorvan1's and was left alone
  EXPECT_FALSE(f.Zorvan1.Visible);
}

TEST(Lifecycle, AnEnemySpawnedRightOfTheMiddleDriftsLeftOrStraightDown) {
  struct Case {
    int x_draw, dx_draw;
    int x, dx;
  };
  const Case cases[] = {
      {0, 5, 10, 5},     {310, 5, 320, 5}, {310, 0, 320, 0},  // the middle belongs to the left half
      {311, 5, 321, -5}, {311, 0, 321, 0}, {609, 19, 619, -19}, {150, 19, 160, 19},
  };
  za_test::Game game;
  auto& f = game.form();
  f.SpawnEnemy(f.Zorvan1, 1);
  scene::show_frame(f.ZorvanImages, 3, f.TempZorvan1, f.Zorvan1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    f.Zorvan1.Visible = false;
    f.Zorvan1.Tag = -1;
    const std::uint64_t picture = f.Zorvan1.Picture.id();
    f.random.script({19, c.x_draw, 14, c.dx_draw});
    f.SpawnEnemy(f.Zorvan1, 1);
    EXPECT_EQ(f.EnemyState[1].X, c.x);
    EXPECT_EQ(f.EnemyState[1].DX, c.dx);
    EXPECT_EQ(f.EnemyState[1].Y, 24);
    EXPECT_EQ(f.EnemyState[1].DY, 18);
    EXPECT_EQ(f.Zorvan1.Left, c.x);
    EXPECT_EQ(f.Zorvan1.Top, 24);
    EXPECT_EQ(f.Zorvan1.Tag, 10);
    EXPECT_TRUE(f.Zorvan1.Visible);
    EXPECT_EQ(f.Zorvan1.Picture.id(), picture);  // the spawn does not change the frame
    EXPECT_FALSE(f.ZorvanTimer1.Enabled);        // nor start the enemy's timer
  }
}

// A kill just after a score tick, then game over before the next one.
TEST(Lifecycle, GameOverStopsThePlayAndSettlesTheHighScoreButLeavesAnExplosionLevelAndScoreCaption) {
  za_test::Game game;
  auto& f = game.form();
  f.random.script(kQuietLaunch);
  game.launch();
  const std::uint64_t launch = game.now();
  game.advance(3050);  // level 2
  ASSERT_EQ(f.Level.Tag, 2);
  f.Score.Tag = 12000;  // the next score tick brings the second enemy and a mine
  game.advance(60);
  ASSERT_TRUE(f.Zorvan2.Visible);
  ASSERT_EQ(f.MineAnimate.Tag, 1);
  game.click(game.pointer.x, game.pointer.y);  // drop the mine under the ship
  ASSERT_TRUE(f.Mine.Visible);
  // Zorvan1 sits on the mine, standing still, until its next tick blows it up.
  f.Zorvan1.Left = f.Mine.Left;
  f.Zorvan1.Top = f.Mine.Top;
  f.Zorvan1.Tag = 10;
  f.EnemyState[1].DX = 0;
  f.EnemyState[1].DY = 0;
  ASSERT_EQ(game.now(), launch + 3110);
  game.advance(10);  // the enemy tick at 3120
  ASSERT_TRUE(f.Explode.Visible);
  const std::uint64_t blast = game.now();
  const std::string shown_score = f.Score.Caption;
  ASSERT_EQ(f.Score.Tag, std::stoi(shown_score) + 250);
  const int arena_tag = f.Arena.Tag;
  const int moves = f.MoveCount;
  game.advance(10);

  const std::uint64_t over = game.now();
  f.GameOver();
  EXPECT_TRUE(play_timers_off(f));
  EXPECT_FALSE(f.Zorvan1.Visible);
  EXPECT_FALSE(f.Zorvan2.Visible);
  EXPECT_FALSE(f.Mine.Visible);
  EXPECT_FALSE(f.MineTimer.Enabled);
  EXPECT_FALSE(f.MineAnimate.Visible);
  EXPECT_FALSE(f.MineAnimate.Active());
  EXPECT_EQ(f.MineAnimate.Tag, 0);
  EXPECT_FALSE(f.Player.Visible);
  EXPECT_EQ(f.Player.Tag, 0);
  EXPECT_EQ(f.AudioTimer.Tag, 4);
  EXPECT_TRUE(za_test::shows(f.HUD, "HUD_Standby.bmp"));
  EXPECT_TRUE(za_test::shows(f.Arena, "GameOverHS.jpg"));
  // The kill bonus counts towards the high score though the score label never showed it.
  EXPECT_EQ(f.HighScore.Tag, f.Score.Tag);
  EXPECT_EQ(f.HighScore.Caption, std::to_string(f.Score.Tag));
  EXPECT_EQ(f.Score.Caption, shown_score);
  EXPECT_TRUE(f.Start.Enabled);
  EXPECT_TRUE(f.SplashTimer.Enabled);
  EXPECT_EQ(f.SplashTimer.Tag, 1);
  // Left alone: the level, the background number, the pull-back flag, the move counter.
  EXPECT_EQ(f.Level.Tag, 2);
  EXPECT_EQ(f.Level.Caption, "2");
  EXPECT_EQ(f.Path.Tag, 1);
  EXPECT_EQ(f.Arena.Tag, arena_tag);
  EXPECT_EQ(f.MoveCount, moves);
  game.advance(1);
  EXPECT_TRUE(plays_at(game, kGameOver, over + 1));

  // The explosion plays out over the game-over picture, and its sound is never stopped.
  EXPECT_TRUE(f.Explode.Visible);
  EXPECT_TRUE(f.ExplodeTimer.Enabled);
  game.advance(blast + 20 * 50 - game.now());
  EXPECT_TRUE(f.Explode.Visible);
  game.advance(50);
  EXPECT_FALSE(f.Explode.Visible);
  EXPECT_FALSE(f.ExplodeTimer.Enabled);
  EXPECT_TRUE(za_test::shows(f.Arena, "GameOverHS.jpg"));
  EXPECT_TRUE(std::none_of(game.audio.calls.begin(), game.audio.calls.end(),
                           [](const Call& c) { return c.kind == Call::Stop && c.voice == kExplosion; }));
}

TEST(Lifecycle, OnlyAHigherScoreIsANewHighScore) {
  za_test::Game game;
  auto& f = game.form();
  EXPECT_EQ(f.HighScore.Tag, 0);
  EXPECT_EQ(f.HighScore.Caption, "0");
  struct Round {
    std::uint64_t play_ms;
    int score;
    const char* picture;
    int high;
  };
  for (const Round& r : {Round{1050, 70, "GameOverHS.jpg", 70}, Round{1050, 70, "GameOver.jpg", 70},
                         Round{550, 35, "GameOver.jpg", 70}, Round{1150, 77, "GameOverHS.jpg", 77}}) {
    SCOPED_TRACE(r.play_ms);
    f.random.script(kQuietLaunch);
    game.launch();
    game.advance(r.play_ms);
    ASSERT_EQ(f.Score.Tag, r.score);
    f.GameOver();
    EXPECT_TRUE(za_test::shows(f.Arena, r.picture));
    EXPECT_EQ(f.HighScore.Tag, r.high);
    EXPECT_EQ(f.HighScore.Caption, std::to_string(r.high));
  }
}

TEST(Lifecycle, ASecondGameStartsAfreshAndKeepsTheBestScore) {
  za_test::Game game;
  auto& f = game.form();
  f.random.script(kQuietLaunch);
  game.launch();
  f.ZorvanTimer1.Enabled = false;  // no enemy in the first game: it runs to level 5
  game.advance(12050);
  ASSERT_EQ(f.Level.Tag, 5);
  ASSERT_EQ(f.Path.Tag, 2);
  f.Score.Tag = 11000;  // the second enemy comes in and a mine is awarded
  game.advance(100);
  ASSERT_TRUE(f.SecondEnemyLaunched);
  ASSERT_EQ(f.MineAnimate.Tag, 1);
  f.GameOver();
  const int best = f.HighScore.Tag;
  ASSERT_GT(best, 11000);

  f.random.script(kQuietLaunch);
  click_start(game);
  EXPECT_EQ(f.Score.Tag, 0);
  EXPECT_EQ(f.Score.Caption, "0");
  EXPECT_EQ(f.Level.Tag, 1);
  EXPECT_EQ(f.Level.Caption, "1");
  game.advance(3000);
  EXPECT_EQ(f.Path.Tag, 1);
  EXPECT_TRUE(za_test::shows(f.Arena, "BG1.jpg"));
  EXPECT_TRUE(f.Zorvan1.Visible);
  EXPECT_EQ(f.Zorvan1.Tag, 10);
  EXPECT_TRUE(f.ZorvanTimer1.Enabled);
  EXPECT_FALSE(f.Zorvan2.Visible);
  EXPECT_FALSE(f.ZorvanTimer2.Enabled);
  EXPECT_FALSE(f.SecondEnemyLaunched);
  EXPECT_FALSE(f.MineAnimate.Visible);
  EXPECT_EQ(f.MineAnimate.Tag, 0);
  EXPECT_EQ(f.LastMineScore, 0);
  EXPECT_EQ(f.HighScore.Tag, best);
  // The second enemy joins this game too once its score passes 10000.
  game.advance(100);
  EXPECT_FALSE(f.Zorvan2.Visible);
  f.Score.Tag = 10000;
  game.advance(100);
  EXPECT_TRUE(f.Zorvan2.Visible);
  EXPECT_TRUE(f.ZorvanTimer2.Enabled);
  f.GameOver();
  EXPECT_EQ(f.HighScore.Tag, best);
  EXPECT_EQ(f.HighScore.Caption, std::to_string(best));
  EXPECT_TRUE(za_test::shows(f.Arena, "GameOver.jpg"));
}

TEST(Lifecycle, NoMineOutlivesItsGame) {
  za_test::Game game;
  auto& f = game.form();
  auto drops_nothing = [&](const char* when) {
    SCOPED_TRACE(when);
    const int left = f.Mine.Left, top = f.Mine.Top;
    game.click(300, 200);
    EXPECT_FALSE(f.Mine.Visible);
    EXPECT_EQ(f.Mine.Left, left);
    EXPECT_EQ(f.Mine.Top, top);
  };

  // A mine ready but not dropped.
  f.random.script(kQuietLaunch);
  game.launch();
  f.Score.Tag = 1994;
  game.advance(100);
  ASSERT_EQ(f.MineAnimate.Tag, 1);
  ASSERT_TRUE(f.MineAnimate.Visible);
  f.GameOver();
  EXPECT_FALSE(f.MineAnimate.Visible);
  EXPECT_FALSE(f.MineAnimate.Active());
  EXPECT_EQ(f.MineAnimate.CurrentFrame(), 1);  // stopped on its first frame
  drops_nothing("after the game");
  click_start(game);
  game.advance(1500);
  drops_nothing("during the next countdown");
  f.random.script(kQuietLaunch);
  game.advance(1500);
  ASSERT_EQ(f.Player.Tag, 1);
  drops_nothing("in the next game");

  // A mine lying on the field.
  f.Score.Tag = 2100;
  game.advance(100);
  ASSERT_EQ(f.MineAnimate.Tag, 1);
  game.click(game.pointer.x, game.pointer.y);
  ASSERT_TRUE(f.Mine.Visible);
  f.GameOver();
  EXPECT_FALSE(f.Mine.Visible);
  EXPECT_FALSE(f.MineTimer.Enabled);
  f.random.script(kQuietLaunch);
  game.launch();
  EXPECT_FALSE(f.Mine.Visible);
  EXPECT_EQ(f.MineAnimate.Tag, 0);
}

// Whatever picture is missing, the player is never left without a way to start a game: the
// countdown or a game is running, or the launch button works; and the play timers run only
// while a game is in play.
TEST(Lifecycle, AMissingPictureNeverLeavesTheGameWithoutAWayToStart) {
  struct Case {
    const char* missing;
    bool reaches_play;
  };
  for (const Case& c : {Case{"HUD_Playing.bmp", false}, Case{"Viper3.jpg", false}, Case{"Viper2.jpg", true},
                        Case{"Viper1.jpg", true}, Case{"BG1.jpg", false}, Case{"HUD_Standby.bmp", true},
                        Case{"GameOverHS.jpg", true}, Case{"GameOver.jpg", true}}) {
    SCOPED_TRACE(c.missing);
    za_test::GameDirWithout dir(c.missing);
    za_test::Game game({.program_dir = dir.path()});
    auto& f = game.form();
    auto usable = [&](const std::string& when) {
      SCOPED_TRACE(when);
      if (f.Player.Tag == 1) {
        EXPECT_TRUE(f.ZorvanTimer1.Enabled && f.LevelTimer.Enabled && f.ScoreTimer.Enabled);
        EXPECT_FALSE(f.LaunchTimer.Enabled);
      } else if (f.LaunchTimer.Enabled) {
        EXPECT_FALSE(f.Start.Enabled);
        EXPECT_TRUE(play_timers_off(f));
      } else {
        EXPECT_TRUE(f.Start.Enabled);
        EXPECT_TRUE(play_timers_off(f));
        EXPECT_FALSE(f.Player.Visible);
      }
    };
    bool reached_play = false;
    // Game 1 ends with a new high score, game 2 with an equal one (0 after 0 ms is not
    // above it), so both game-over pictures are asked for.
    for (int round = 0; round < 3; ++round) {
      const std::string r = "round " + std::to_string(round);
      f.random.script(kQuietLaunch);
      click_start(game);
      usable(r + ", at the click");
      for (int second = 1; second <= 3; ++second) {
        game.advance(1000);
        usable(r + ", " + std::to_string(second) + " s after the click");
      }
      if (f.Player.Tag == 1) {
        reached_play = true;
        game.advance(round == 0 ? 1050 : 0);
        f.guarded([&] { f.GameOver(); });  // as when an enemy touches the ship
        usable(r + ", at game over");
        EXPECT_TRUE(f.Start.Enabled);
        EXPECT_FALSE(f.Player.Visible);
        EXPECT_EQ(f.HighScore.Tag, 70);
        EXPECT_EQ(f.HighScore.Caption, "70");
      }
      game.advance(100);
      usable(r + ", afterwards");
    }
    EXPECT_EQ(reached_play, c.reaches_play);
    const bool named = std::any_of(game.window.alerts.begin(), game.window.alerts.end(), [&](const std::string& a) {
      return a.find(std::string("\"") + c.missing + "\"") != std::string::npos;
    });
    EXPECT_TRUE(named);
  }
}

// A launch that fails on a picture leaves the attract cycle as the player knows it: the
// standby strip, and the title followed by the briefing, or what the play area showed before
// the click when the countdown never began. A picture that fails again on the way back
// leaves what is on screen, with one message for the failure.
TEST(Lifecycle, AFailedLaunchShowsTheStandbyStripAndTheAttractCycleAgain) {
  struct Case {
    std::vector<std::string> missing;
    const char* strip;      // on show after the failure
    const char* play_area;  // on show after the failure, "" for the briefing as before the click
    bool title_music;       // whether the title theme starts again
  };
  for (const Case& c :
       {Case{{"HUD_Playing.bmp"}, "HUD_Standby.bmp", "", false}, Case{{"Viper3.jpg"}, "HUD_Standby.bmp", "", false},
        Case{{"BG1.jpg"}, "HUD_Standby.bmp", "ZorvanAttack.bmp", true},
        Case{{"BG1.jpg", "HUD_Standby.bmp"}, "HUD_Playing.bmp", "ZorvanAttack.bmp", true}}) {
    SCOPED_TRACE(c.missing.front() + (c.missing.size() > 1 ? " and " + c.missing.back() : ""));
    const za_test::GameDirWithout dir(c.missing);
    za_test::Game game({.program_dir = dir.path()});
    auto& f = game.form();
    game.advance(10000);  // the briefing
    const std::size_t alerts = game.window.alerts.size();
    const std::uint64_t briefing = f.Arena.Picture.id();
    click_start(game);
    game.advance(3000);
    ASSERT_EQ(game.window.alerts.size(), alerts + 1);
    EXPECT_NE(game.window.alerts.back().find("\"" + c.missing.front() + "\""), std::string::npos)
        << game.window.alerts.back();
    EXPECT_TRUE(za_test::shows(f.HUD, c.strip, za_test::game_dir()));
    if (*c.play_area == '\0') {
      EXPECT_EQ(f.Arena.Picture.id(), briefing);
    } else {
      EXPECT_TRUE(za_test::shows(f.Arena, c.play_area));
    }
    EXPECT_TRUE(f.Start.Enabled);
    EXPECT_FALSE(f.LaunchTimer.Enabled);
    EXPECT_TRUE(play_timers_off(f));
    const std::uint64_t back = game.now();
    game.advance(10000);
    EXPECT_TRUE(za_test::shows(f.Arena, "Mission.Bmp"));
    EXPECT_FALSE(f.SplashTimer.Enabled);
    EXPECT_EQ(plays_at(game, kMainTheme, back + 1), c.title_music);
    EXPECT_EQ(game.window.alerts.size(), alerts + 1);
  }
}

// The window can be made smaller than the launch and spawn ranges allow for. The ship and
// the enemies then still come out of one draw each and land inside what there is.
TEST(Lifecycle, ATinyPlayAreaStillLaunchesWithEverySpriteInside) {
  struct Case {
    int client_w, client_h;
  };
  for (const Case& c : {Case{41, 460}, Case{40, 460}, Case{32, 460}, Case{30, 460}, Case{20, 460}, Case{1, 460},
                        Case{640, 160}, Case{640, 100}, Case{640, 60}, Case{10, 61}}) {
    SCOPED_TRACE(std::to_string(c.client_w) + " x " + std::to_string(c.client_h));
    za_test::Game game;
    auto& f = game.form();
    click_start(game);
    game.resize(c.client_w, c.client_h);
    const int W = f.Arena.Width, H = f.Arena.Height;
    ASSERT_EQ(W, c.client_w);
    ASSERT_EQ(H, std::max(0, c.client_h - 60));
    scene::Random stream;
    stream.seed(77);
    f.random.seed(77);
    game.advance(3000);
    ASSERT_EQ(f.Player.Tag, 1);
    // Exactly six draws were made: the generator is where six draws leave it.
    for (int i = 0; i < 6; ++i) stream(1000);
    EXPECT_EQ(f.random(1 << 30), stream(1 << 30));
    // inside [0, size − 32], or at 0 where nothing fits
    auto inside = [](int at, int size) { return at >= 0 && (at + 32 <= size || at == 0); };
    const int ship_x = f.LastMouseX, ship_y = f.LastMouseY - 5;
    if (W > 40) {
      EXPECT_GE(ship_x, 10);
      EXPECT_LE(ship_x, W - 31);
    } else {
      EXPECT_TRUE(inside(ship_x, W)) << ship_x;
    }
    if (H >= 139) {
      EXPECT_GE(ship_y, H - 139);
      EXPECT_LE(ship_y, H - 40);
    } else {
      EXPECT_TRUE(inside(ship_y, H)) << ship_y;
    }
    auto check_spawn = [&](const scene::Image& enemy) {
      SCOPED_TRACE(enemy.Name());
      if (W - 30 > 0) {
        EXPECT_GE(enemy.Left, 10);
        EXPECT_LE(enemy.Left, W - 21);
      } else {
        EXPECT_TRUE(inside(enemy.Left, W)) << enemy.Left;
      }
      EXPECT_GE(enemy.Top, 5);
      EXPECT_LE(enemy.Top, 24);
    };
    check_spawn(f.Zorvan1);
    f.ZorvanTimer1.Enabled = false;  // so that the first enemy cannot end the game meanwhile
    f.Score.Tag = 10000;
    game.advance(100);
    ASSERT_TRUE(f.Zorvan2.Visible);
    check_spawn(f.Zorvan2);
    f.ZorvanTimer1.Enabled = true;
    // And the game plays on.
    for (int i = 0; i < 20; ++i) {
      game.move(i % std::max(1, W), i % std::max(1, H));
      game.advance(100);
    }
    EXPECT_TRUE(game.window.alerts.empty());
  }
}

}  // namespace
