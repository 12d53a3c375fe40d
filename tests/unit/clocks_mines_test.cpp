// The level and score clocks (points, backgrounds, the second enemy, mine awards) and the
// mines and explosions: dropping a mine, its spin, and the explosion's frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace {

using Call = platform::headless::RecordingAudio::Call;

// A game just launched, with the enemy in the top-left corner and the ship at the bottom
// right (centred at (609, 360)).
struct Play {
  za_test::Game game;
  TForm1& f = game.form();
  std::uint64_t launched = 0;
  explicit Play(za_test::Options options = {}) : game(std::move(options)) {
    f.random.script({0, 0, 0, 0, 599, 0});
    game.launch();
    launched = game.now();
  }
  // Lets time run up to and including the next tick of `timer`.
  void next_tick(const scene::Timer& timer) {
    ASSERT_TRUE(timer.due().has_value()) << timer.Name() << " is not running";
    game.advance(*timer.due() - game.now());
  }
  // The next score tick brings the score just past the mine award step.
  void earn_mine() {
    f.Score.Tag = f.LastMineScore + 2001 - 7 * f.Level.Tag;
    next_tick(f.ScoreTimer);
    ASSERT_EQ(f.MineAnimate.Tag, 1);
  }
  // An enemy hangs over the mine and blows up at its next tick.
  void blow_up_on_mine(scene::Image& enemy, scene::Timer& timer, int slot) {
    enemy.Left = f.Mine.Left - 4;
    enemy.Top = f.Mine.Top - 4;
    enemy.Visible = true;
    enemy.Tag = 10;
    f.EnemyState[static_cast<std::size_t>(slot)].DX = 0;
    f.EnemyState[static_cast<std::size_t>(slot)].DY = 0;
    timer.Enabled = true;
    next_tick(timer);
    ASSERT_FALSE(f.Mine.Visible);
  }
};

TEST(Clocks, WithoutKillsTheScoreGrowsBy210PointsPerLevelTimesTheLevel) {
  Play play;
  auto& f = play.f;
  auto& game = play.game;
  f.ZorvanTimer1.Enabled = false;  // no enemy: the game runs on
  int mine_level = 0, second_enemy_level = 0;
  int score_before_second = 0, score_at_second = 0;
  bool second_enemy_running = false;
  // The 30th score tick of a level falls due together with the level tick and still pays
  // at the old level: 30 score ticks a level.
  auto score_tick = [&](int level) {
    const int before = f.Score.Tag;
    game.advance(100);
    EXPECT_EQ(f.Score.Caption, std::to_string(f.Score.Tag));
    if (mine_level == 0 && f.MineAnimate.Tag == 1) mine_level = level;
    if (second_enemy_level == 0 && f.Zorvan2.Visible) {
      second_enemy_level = level;
      score_before_second = before;
      score_at_second = f.Score.Tag;
      second_enemy_running = f.ZorvanTimer2.Enabled;
      f.ZorvanTimer2.Enabled = false;  // nor this one
    }
    return f.Score.Tag - before;
  };
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    EXPECT_EQ(f.Level.Tag, n);
    EXPECT_EQ(f.Level.Caption, std::to_string(n));
    for (int tick = 1; tick <= 30; ++tick) EXPECT_EQ(score_tick(n), 7 * n);
    EXPECT_EQ(f.Score.Tag, 210 * n * (n + 1) / 2);
  }
  EXPECT_EQ(mine_level, 4);  // the score first passes 2000 during level 4
  EXPECT_EQ(second_enemy_level, 10);
  EXPECT_LE(score_before_second, 10000);
  EXPECT_GT(score_at_second, 10000);
  EXPECT_TRUE(second_enemy_running);
}

TEST(Clocks, TheSecondEnemyComesOnceTheScoreIsAbove10000AndOnlyOnce) {
  struct Case {
    int score_before;  // at level 1 a tick adds 7
    bool comes;
  };
  for (const Case& c : {Case{9993, false}, Case{9994, true}, Case{20000, true}}) {
    SCOPED_TRACE(c.score_before);
    Play play;
    auto& f = play.f;
    f.ZorvanTimer1.Enabled = false;
    f.Score.Tag = c.score_before;
    f.random.script({1, 200, 2, 3});
    play.next_tick(f.ScoreTimer);
    EXPECT_EQ(f.Zorvan2.Visible, c.comes);
    EXPECT_EQ(f.ZorvanTimer2.Enabled, c.comes);
    EXPECT_EQ(f.SecondEnemyLaunched, c.comes);
    if (!c.comes) continue;
    EXPECT_EQ(f.Zorvan2.Left, 210);
    EXPECT_EQ(f.Zorvan2.Top, 6);
    EXPECT_EQ(f.Zorvan2.Tag, 10);
    // Later ticks leave it to its own timer.
    f.ZorvanTimer2.Enabled = false;
    f.Zorvan2.Left = 333;
    play.next_tick(f.ScoreTimer);
    play.next_tick(f.ScoreTimer);
    EXPECT_EQ(f.Zorvan2.Left, 333);
    EXPECT_FALSE(f.ZorvanTimer2.Enabled);
  }
}

TEST(Clocks, AMineIsAwardedOnlyForMoreThan2000PointsSinceTheLastAward) {
  struct Case {
    int last_award, score_before;  // at level 1 a tick adds 7
    bool awarded;
  };
  for (const Case& c : {Case{0, 1993, false}, Case{0, 1994, true}, Case{5000, 6993, false}, Case{5000, 6994, true}}) {
    SCOPED_TRACE(std::to_string(c.last_award) + " → " + std::to_string(c.score_before + 7));
    Play play;
    auto& f = play.f;
    f.ZorvanTimer1.Enabled = false;
    f.LastMineScore = c.last_award;
    f.Score.Tag = c.score_before;
    play.next_tick(f.ScoreTimer);
    EXPECT_EQ(f.MineAnimate.Tag, c.awarded ? 1 : 0);
    EXPECT_EQ(f.MineAnimate.Visible, c.awarded);
    EXPECT_EQ(f.LastMineScore, c.awarded ? c.score_before + 7 : c.last_award);
    if (c.awarded) {
      EXPECT_TRUE(f.MineAnimate.Active());
      EXPECT_EQ(f.MineAnimate.CurrentFrame(), 1);
    }
  }
}

TEST(Clocks, TheMineIndicatorLoopsItsFortyFramesAndEachFurtherAwardRestartsIt) {
  Play play;
  auto& f = play.f;
  auto& game = play.game;
  f.ZorvanTimer1.Enabled = false;
  play.earn_mine();
  ASSERT_GE(f.MineAnimate.FrameCount(), 40);
  const std::uint64_t frame_ms = f.MineAnimate.FrameInterval();
  const std::uint64_t shown = game.now();
  f.ScoreTimer.Enabled = false;
  struct At {
    std::uint64_t frames;
    int frame;
  };
  for (const At& at : {At{0, 1}, At{1, 2}, At{39, 40}, At{40, 1}, At{41, 2}, At{40 * 25 + 7, 8}}) {
    game.advance(shown + at.frames * frame_ms - game.now());
    EXPECT_EQ(f.MineAnimate.CurrentFrame(), at.frame) << at.frames << " frames on";
  }
  // While it is still not dropped, the next 2000 points start the clip again and move the
  // award's mark; there is still one mine to drop.
  f.ScoreTimer.Enabled = true;
  play.earn_mine();
  EXPECT_EQ(f.MineAnimate.CurrentFrame(), 1);
  EXPECT_EQ(f.LastMineScore, f.Score.Tag);
  game.click(game.pointer.x, game.pointer.y);
  EXPECT_TRUE(f.Mine.Visible);
  EXPECT_EQ(f.MineAnimate.Tag, 0);
}

TEST(Clocks, NoMineIsAwardedWhileOneLiesOnTheFieldAndOneIsAtOnceWhenItIsGone) {
  Play play;
  auto& f = play.f;
  auto& game = play.game;
  f.ZorvanTimer1.Enabled = false;
  play.earn_mine();
  const int mark = f.LastMineScore;
  game.glide(300, 200);
  game.click(300, 200);
  ASSERT_TRUE(f.Mine.Visible);
  f.Score.Tag += 5000;
  for (int i = 0; i < 5; ++i) {
    play.next_tick(f.ScoreTimer);
    EXPECT_EQ(f.MineAnimate.Tag, 0);
    EXPECT_FALSE(f.MineAnimate.Visible);
    EXPECT_EQ(f.LastMineScore, mark);
  }
  game.glide(500, 330);
  play.blow_up_on_mine(f.Zorvan1, f.ZorvanTimer1, 1);
  play.next_tick(f.ScoreTimer);
  EXPECT_EQ(f.MineAnimate.Tag, 1);
  EXPECT_TRUE(f.MineAnimate.Visible);
  EXPECT_EQ(f.LastMineScore, f.Score.Tag);
}

TEST(Clocks, TheBackgroundChangesOnLevels5And9And13) {
  Play play;
  auto& f = play.f;
  auto& game = play.game;
  f.ZorvanTimer1.Enabled = false;
  f.ScoreTimer.Enabled = false;
  const int backgrounds[] = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 1, 1, 1, 1, 2};  // by level
  std::uint64_t picture = f.Arena.Picture.id();
  for (int level = 1; level <= 17; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(f.Level.Tag, level);
    EXPECT_EQ(f.Level.Caption, std::to_string(level));
    EXPECT_EQ(f.Path.Tag, backgrounds[level]);
    if (level == 1 || backgrounds[level] != backgrounds[level - 1]) {
      EXPECT_TRUE(za_test::shows(f.Arena, "BG" + std::to_string(backgrounds[level]) + ".jpg"));
      picture = f.Arena.Picture.id();
    } else {
      EXPECT_EQ(f.Arena.Picture.id(), picture);  // not loaded again
    }
    game.advance(3000);
  }
  EXPECT_TRUE(game.window.alerts.empty());
}

TEST(Clocks, ABackgroundThatCannotBeLoadedLeavesTheLevelCaptionBehindForThatTick) {
  za_test::GameDirWithout dir("BG2.jpg");
  Play play({.program_dir = dir.path()});
  auto& f = play.f;
  auto& game = play.game;
  f.ZorvanTimer1.Enabled = false;
  f.ScoreTimer.Enabled = false;
  game.advance(12000);
  EXPECT_EQ(f.Level.Tag, 5);
  EXPECT_EQ(f.Level.Caption, "4");
  EXPECT_EQ(f.Path.Tag, 2);
  EXPECT_TRUE(za_test::shows(f.Arena, "BG1.jpg", dir.path()));
  ASSERT_EQ(game.window.alerts.size(), 1u);
  EXPECT_NE(game.window.alerts[0].find("\"BG2.jpg\""), std::string::npos) << game.window.alerts[0];
  EXPECT_TRUE(f.LevelTimer.Enabled);
  game.advance(3000);
  EXPECT_EQ(f.Level.Caption, "6");
  game.advance(9000);
  EXPECT_EQ(f.Level.Caption, "9");
  EXPECT_EQ(f.Path.Tag, 3);
  EXPECT_TRUE(za_test::shows(f.Arena, "BG3.jpg", dir.path()));
}

// Every mine test starts in a launched game.
class Mines : public ::testing::Test {
 protected:
  Play play;
  TForm1& f = play.f;
  za_test::Game& game = play.game;

  // A mine dropped under the ship, the ship flown off it and Zorvan1 blown up on it, with
  // Zorvan1's timer stopped so nothing else moves.
  void blow_up_zorvan1() {
    f.ZorvanTimer1.Enabled = false;
    play.earn_mine();
    game.click(game.pointer.x, game.pointer.y);
    game.glide(300, 200);
    play.blow_up_on_mine(f.Zorvan1, f.ZorvanTimer1, 1);
    f.ZorvanTimer1.Enabled = false;
  }
};

TEST_F(Mines, AClickWithNoMineReadyDoesNothing) {
  const int left = f.Mine.Left, top = f.Mine.Top;
  const auto spin = f.MineTimer.due();
  game.click(game.pointer.x, game.pointer.y);
  game.click(300, 200);
  EXPECT_FALSE(f.Mine.Visible);
  EXPECT_EQ(f.Mine.Left, left);
  EXPECT_EQ(f.Mine.Top, top);
  EXPECT_EQ(f.MineTimer.due(), spin);
  EXPECT_FALSE(f.MineAnimate.Visible);
  EXPECT_EQ(f.MineAnimate.Tag, 0);
}

TEST_F(Mines, AClickDropsTheReadyMineWithItsCornerAtTheShipsCentre) {
  f.ZorvanTimer1.Enabled = false;
  play.earn_mine();
  game.glide(116, 216);
  ASSERT_EQ(f.Player.Left, 100);
  ASSERT_EQ(f.Player.Top, 200);
  game.click(116, 216);
  EXPECT_TRUE(f.Mine.Visible);
  EXPECT_EQ(f.Mine.Left, 116);
  EXPECT_EQ(f.Mine.Top, 216);
  EXPECT_TRUE(f.MineTimer.Enabled);
  EXPECT_FALSE(f.MineAnimate.Visible);
  EXPECT_EQ(f.MineAnimate.Tag, 0);
  EXPECT_TRUE(f.MineAnimate.Active());  // hidden, not stopped
  // A click on the ship or anywhere else now drops nothing more.
  game.glide(300, 300);
  game.click(300, 300);
  EXPECT_EQ(f.Mine.Left, 116);
  EXPECT_EQ(f.Mine.Top, 216);
}

TEST_F(Mines, TheMineTurnsInFortyOneTicksAndANewMineGoesOnWhereTheLastStopped) {
  f.ZorvanTimer1.Enabled = false;
  play.earn_mine();
  game.click(game.pointer.x, game.pointer.y);
  // The spin has run since the window opened; it goes on from where it is.
  int next = f.MineTimer.Tag;
  int shown = -1;
  for (int tick = 0; tick < 90; ++tick) {
    play.next_tick(f.MineTimer);
    if (next >= 40) {
      next = 0;  // one tick that keeps the last frame
    } else {
      shown = next;
      ++next;
    }
    ASSERT_EQ(f.MineTimer.Tag, next) << "tick " << tick;
    if (shown >= 0) {
      ASSERT_EQ(za_test::frame_shown(f.Mine, f.MineImages), shown) << "tick " << tick;
      ASSERT_EQ(za_test::frame_shown(f.TempMine, f.MineImages), shown) << "tick " << tick;
    }
  }
  game.glide(450, 300);
  play.blow_up_on_mine(f.Zorvan1, f.ZorvanTimer1, 1);
  EXPECT_FALSE(f.MineTimer.Enabled);
  const int stopped_at = f.MineTimer.Tag;
  f.ZorvanTimer1.Enabled = false;
  game.advance(1000);
  EXPECT_EQ(f.MineTimer.Tag, stopped_at);
  play.earn_mine();
  game.click(game.pointer.x, game.pointer.y);
  EXPECT_TRUE(f.MineTimer.Enabled);
  play.next_tick(f.MineTimer);
  if (stopped_at < 40) {
    EXPECT_EQ(za_test::frame_shown(f.Mine, f.MineImages), stopped_at);
    EXPECT_EQ(f.MineTimer.Tag, stopped_at + 1);
  } else {
    EXPECT_EQ(f.MineTimer.Tag, 0);
  }
}

TEST_F(Mines, TheHiddenSpinKeepsItsTimeThoughTheLoopDoesNotWakeForIt) {
  f.ZorvanTimer1.Enabled = false;
  const std::uint64_t first_due = *f.MineTimer.due();
  const std::uint64_t ticks = f.MineTimer.ticks();
  const int tag = f.MineTimer.Tag;
  game.advance(3000);
  play.earn_mine();
  game.click(game.pointer.x, game.pointer.y);
  ASSERT_TRUE(f.Mine.Visible);
  // Every call due since then has come by the time the mine shows, on the timer's own grid.
  const std::uint64_t owed = game.now() >= first_due ? (game.now() - first_due) / 50 + 1 : 0;
  ASSERT_GT(owed, 41u);
  EXPECT_EQ(f.MineTimer.ticks(), ticks + owed);
  EXPECT_EQ(f.MineTimer.Tag, static_cast<int>((static_cast<std::uint64_t>(tag) + owed) % 41));
  EXPECT_EQ(*f.MineTimer.due(), first_due + 50 * owed);
  EXPECT_EQ(f.MineTimer.wake_at(), f.MineTimer.due());  // and from now on every call wakes the loop
}

TEST_F(Mines, TheExplosionShowsItsFramesAndIsHiddenOnTheTwentyFirstTick) {
  blow_up_zorvan1();
  const std::uint64_t hit = game.now();
  ASSERT_TRUE(f.Explode.Visible);
  for (int tick = 1; tick <= 20; ++tick) {
    SCOPED_TRACE(tick);
    play.next_tick(f.ExplodeTimer);
    EXPECT_EQ(game.now(), hit + 50u * static_cast<unsigned>(tick));
    EXPECT_TRUE(f.Explode.Visible);
    // 19 frames: the 20th tick finds none and the sprite keeps the last one.
    EXPECT_EQ(za_test::frame_shown(f.Explode, f.ExplodeImages), std::min(tick - 1, 18));
    EXPECT_EQ(f.ExplodeTimer.Tag, tick);
  }
  play.next_tick(f.ExplodeTimer);
  EXPECT_EQ(game.now(), hit + 21 * 50);
  EXPECT_FALSE(f.Explode.Visible);
  EXPECT_FALSE(f.ExplodeTimer.Enabled);
  EXPECT_EQ(f.ExplodeTimer.Tag, 0);
}

TEST_F(Mines, ASecondExplosionWithinASecondGoesOnWithTheFirstOnesFrames) {
  blow_up_zorvan1();
  const std::uint64_t first = game.now();
  const int first_left = f.Explode.Left;
  const std::uint64_t ticks_before = f.ExplodeTimer.ticks();
  for (int i = 0; i < 10; ++i) play.next_tick(f.ExplodeTimer);
  ASSERT_EQ(f.ExplodeTimer.Tag, 10);

  play.earn_mine();
  game.click(game.pointer.x, game.pointer.y);
  const int mine_left = f.Mine.Left, mine_top = f.Mine.Top;
  const std::size_t calls = game.audio.calls.size();
  // The explosion timer's ticks so far, on its 50 ms beat from the first hit.
  auto beat_due = [&] {
    return std::optional<std::uint64_t>(first + 50 * (f.ExplodeTimer.ticks() - ticks_before + 1));
  };
  play.blow_up_on_mine(f.Zorvan2, f.ZorvanTimer2, 2);
  f.ZorvanTimer2.Enabled = false;
  const std::uint64_t second = game.now();
  ASSERT_LT(second, first + 1000);
  EXPECT_EQ(f.Explode.Left, mine_left - 4 - 16);  // moved to the second craft
  EXPECT_EQ(f.Explode.Top, mine_top - 4 - 32);
  EXPECT_NE(f.Explode.Left, first_left);
  EXPECT_EQ(f.ExplodeTimer.due(), beat_due());  // running already: not started again
  const int next_frame = f.ExplodeTimer.Tag;
  EXPECT_GE(next_frame, 10);
  // Its sound starts again from the beginning.
  ASSERT_GT(game.audio.calls.size(), calls);
  EXPECT_EQ(game.audio.calls.back().kind, Call::Play);
  EXPECT_EQ(game.audio.calls.back().voice, 4);
  EXPECT_EQ(game.audio.calls.back().from_frame, 0u);
  play.next_tick(f.ExplodeTimer);
  EXPECT_EQ(za_test::frame_shown(f.Explode, f.ExplodeImages), next_frame);
  game.advance(first + 21 * 50 - 1 - game.now());
  EXPECT_TRUE(f.Explode.Visible);
  game.advance(1);
  EXPECT_FALSE(f.Explode.Visible);
}

}  // namespace
