// The enemy craft: drifting and chasing, the dart when the two craft come close, the window
// bound, facing the ship, running into the mine, and touching the ship.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace {

using Call = platform::headless::RecordingAudio::Call;

using enum za_test::Voice;

// A game in play with the enemy in the top-left corner and the ship at the bottom right.
// Most tests stop the clock here and run enemy ticks one at a time.
struct Field {
  za_test::Game game;
  TForm1& f = game.form();
  std::uint64_t launched = 0;
  Field() {
    f.random.script({0, 0, 0, 0, 599, 0});
    game.launch();
    launched = game.now();
  }
  void put(scene::Image& sprite, int left, int top) {
    sprite.Left = left;
    sprite.Top = top;
  }
  // The craft hangs where it is: drifting, by a step of nothing.
  void hang(scene::Image& enemy, int left, int top) {
    put(enemy, left, top);
    enemy.Visible = true;
    enemy.Tag = 10;
    state(enemy) = {left, top, 0, 0};
  }
  void chase_from(scene::Image& enemy, int left, int top) {
    put(enemy, left, top);
    enemy.Visible = true;
    enemy.Tag = 0;
  }
  TEnemyState& state(const scene::Image& enemy) { return f.EnemyState[&enemy == &f.Zorvan1 ? 1 : 2]; }
  void tick(const scene::Image& enemy) { &enemy == &f.Zorvan1 ? f.ZorvanTimer1Timer() : f.ZorvanTimer2Timer(); }
  std::size_t explosions() const {
    return static_cast<std::size_t>(std::count_if(game.audio.calls.begin(), game.audio.calls.end(), [](const Call& c) {
      return c.kind == Call::Play && c.voice == kExplosion && c.from_frame == 0;
    }));
  }
};

platform::Size overlap(const scene::Image& a, const scene::Image& b) {
  return platform::overlap(a.BoundsRect(), b.BoundsRect());
}

TEST(Enemy, ChaseSpeedFollowsTheLevel) {
  struct Case {
    int level, zorvan1, zorvan2;
  };
  for (const Case& c : {Case{1, 3, -4}, Case{3, 5, -2}, Case{5, 7, 0}, Case{6, 8, 1}, Case{17, 19, 12},
                        Case{18, 20, 13}, Case{19, 20, 14}, Case{20, 20, 15}, Case{21, 20, 15}, Case{40, 20, 15}}) {
    SCOPED_TRACE(c.level);
    Field field;
    auto& f = field.f;
    f.Level.Tag = c.level;
    field.put(f.Player, 400, 300);
    struct From {
      int left, top, sign;  // sign: +1 when the ship lies right of and below the craft
    };
    for (const From& from : {From{100, 100, 1}, From{560, 400, -1}}) {
      for (scene::Image* e : {&f.Zorvan1, &f.Zorvan2}) {
        SCOPED_TRACE(e->Name() + " from " + std::to_string(from.left));
        const int v = e == &f.Zorvan1 ? c.zorvan1 : c.zorvan2;
        f.Zorvan1.Visible = f.Zorvan2.Visible = false;  // no dart
        field.chase_from(*e, from.left, from.top);
        field.tick(*e);
        // Towards the ship by v; a speed of 0 stands, a negative one backs away.
        EXPECT_EQ(e->Left, from.left + from.sign * v);
        EXPECT_EQ(e->Top, from.top + from.sign * v);
      }
    }
  }
}

TEST(Enemy, AChasingCraftStepsByItsSpeedAndTakesBackAStepThatOvershoots) {
  // Level 1: Zorvan1 chases at 3 pixels a tick. The ship sits at (300, 300).
  struct Case {
    int gap;        // how far the craft is left of (or above) the ship; negative: right of (below) it
    int after_one;  // then where it is relative to the ship after one tick
    int after_two;  // and after two
  };
  const Case cases[] = {
      {10, 7, 4}, {3, 0, 0},                  // left by exactly v lands on the ship
      {2, 2, 2},  {1, 1, 1},  {0, 0, 0},      // left by less stays
      {-1, 2, 2}, {-3, 0, 0}, {-10, -7, -4},  // right of it steps left by v, even past it, and stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    for (const bool across : {true, false}) {
      SCOPED_TRACE(across ? "across" : "down");
      Field field;
      auto& f = field.f;
      field.put(f.Player, 300, 300);
      // Far away on the other axis, so the craft never touches the ship.
      if (across)
        field.chase_from(f.Zorvan1, 300 - c.gap, 100);
      else
        field.chase_from(f.Zorvan1, 100, 300 - c.gap);
      auto gap_now = [&] { return across ? 300 - f.Zorvan1.Left : 300 - f.Zorvan1.Top; };
      field.tick(f.Zorvan1);
      EXPECT_EQ(gap_now(), c.after_one);
      field.tick(f.Zorvan1);
      EXPECT_EQ(gap_now(), c.after_two);
      EXPECT_EQ(f.Player.Tag, 1);
    }
  }
}

TEST(Enemy, TheDriftCounterRunsDownToTheChase) {
  struct Case {
    bool zorvan1;
    int start;  // 10 after a spawn; 4 … 14 after a dart
    std::vector<int> counts;
  };
  const Case cases[] = {
      {true, 10, {8, 6, 4, 2, 0}},
      {true, 14, {10, 8, 6, 4, 2, 0}},
      {true, 13, {9, 7, 5, 3, 1, -1}},
      {true, 12, {8, 6, 4, 2, 0}},
      {true, 11, {9, 7, 5, 3, 1, -1}},
      {true, 5, {3, 1, -1}},
      {true, 4, {2, 0}},
      {false, 10, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {false, 14, {11, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {false, 13, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {false, 11, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {false, 4, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zorvan1 ? "Zorvan1" : "Zorvan2") + " from " + std::to_string(c.start));
    Field field;
    auto& f = field.f;
    scene::Image& e = c.zorvan1 ? f.Zorvan1 : f.Zorvan2;
    f.Level.Tag = 8;  // both craft chase: Zorvan1 at 10, Zorvan2 at 3
    const int v = c.zorvan1 ? 10 : 3;
    (c.zorvan1 ? f.Zorvan2 : f.Zorvan1).Visible = false;  // no dart
    field.put(f.Player, 560, 400);
    field.chase_from(e, 100, 50);
    e.Tag = c.start;
    field.state(e).DX = 5;
    field.state(e).DY = 2;
    std::vector<int> counts;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      const int left = e.Left, top = e.Top;
      field.tick(e);
      counts.push_back(e.Tag);
      EXPECT_EQ(e.Left - left, 5) << "drift tick " << i + 1;
      EXPECT_EQ(e.Top - top, 2) << "drift tick " << i + 1;
    }
    EXPECT_EQ(counts, c.counts);
    const int left = e.Left, top = e.Top;
    field.tick(e);
    EXPECT_EQ(e.Left - left, v) << "the chase";
    EXPECT_EQ(e.Top - top, v) << "the chase";
    EXPECT_EQ(e.Tag, c.counts.back());
  }
}

TEST(Enemy, AfterASpawnZorvan1DriftsFiveTicksAndZorvan2Ten) {
  for (const bool zorvan1 : {true, false}) {
    SCOPED_TRACE(zorvan1 ? "Zorvan1" : "Zorvan2");
    Field field;
    auto& f = field.f;
    scene::Image& e = zorvan1 ? f.Zorvan1 : f.Zorvan2;
    (zorvan1 ? f.Zorvan2 : f.Zorvan1).Visible = false;
    f.Level.Tag = 8;
    f.random.script({5, 200, 6, 9});  // Y 10, X 210, DY 10, DX 9
    f.SpawnEnemy(e, zorvan1 ? 1 : 2);
    int drifting = 0;
    for (int i = 0; i < 20; ++i) {
      const int left = e.Left, top = e.Top;
      field.tick(e);
      if (e.Left - left == 9 && e.Top - top == 10)
        ++drifting;
      else
        break;
    }
    EXPECT_EQ(drifting, zorvan1 ? 5 : 10);
  }
}

TEST(Enemy, AChasingCraftCloseToTheOtherOnBothAxesDartsTowardsIt) {
  // Zorvan1 chases from (197, 197) to (200, 200); Zorvan2 lies at (200, 200) + offset. The
  // draws queued are 2, 7 and 4: a dart step of 7 across, 12 down, and 9 ticks of drift.
  struct Case {
    int ox, oy;
    bool visible;
    int dx, dy, tag;  // 99 marks a step left as it was
    std::size_t draws;
  };
  const Case cases[] = {
      // clang-format off
      {-30, -20, true, -7, -12, 9, 3},  // the other craft up and left: dart up and left
      {30, 20, true, 7, 12, 9, 3},
      {0, 0, true, 7, 12, 9, 3},        // level counts as right of and below
      {-49, 49, true, -7, 12, 9, 3},
      {-30, -49, true, -7, -12, 9, 3},
      {-50, 0, true, 99, 7, 0, 1},      // 50 apart across is not near: no dart
      {50, 0, true, 99, 7, 0, 1},
      {30, 60, true, 7, 99, 0, 1},      // near across only: the step is set but no dart
      {0, -50, true, 7, 99, 0, 1},
      {100, 100, true, 99, 99, 0, 0},
      {0, 0, false, 99, 99, 0, 0},      // a hidden craft is not there
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ox) + ", " + std::to_string(c.oy) + (c.visible ? "" : " hidden"));
    Field field;
    auto& f = field.f;
    field.put(f.Player, 560, 400);
    field.chase_from(f.Zorvan1, 197, 197);
    field.state(f.Zorvan1).DX = 99;
    field.state(f.Zorvan1).DY = 99;
    field.put(f.Zorvan2, 200 + c.ox, 200 + c.oy);
    f.Zorvan2.Visible = c.visible;
    f.random.script({2, 7, 4});
    field.tick(f.Zorvan1);
    EXPECT_EQ(f.Zorvan1.Left, 200);
    EXPECT_EQ(f.Zorvan1.Top, 200);
    EXPECT_EQ(field.state(f.Zorvan1).DX, c.dx);
    EXPECT_EQ(field.state(f.Zorvan1).DY, c.dy);
    EXPECT_EQ(f.Zorvan1.Tag, c.tag);
    EXPECT_EQ(3 - f.random.scripted_left(), c.draws);
    if (c.tag > 0) {
      // The next tick dashes by the dart step.
      field.tick(f.Zorvan1);
      EXPECT_EQ(f.Zorvan1.Left, 200 + c.dx);
      EXPECT_EQ(f.Zorvan1.Top, 200 + c.dy);
    }
  }
}

TEST(Enemy, TheDartAddsToADriftCounterOfMinusOne) {
  Field field;
  auto& f = field.f;
  field.put(f.Player, 560, 400);
  field.chase_from(f.Zorvan1, 197, 197);
  f.Zorvan1.Tag = -1;
  field.put(f.Zorvan2, 220, 220);
  f.Zorvan2.Visible = true;
  f.random.script({0, 0, 9});
  field.tick(f.Zorvan1);
  EXPECT_EQ(f.Zorvan1.Tag, -1 + 5 + 9);
}

TEST(Enemy, CraftAreKeptInsideTheWindowFrameIncluded) {
  struct Case {
    int left, top, dx, dy;
    int want_left, want_top;
  };
  // A frame of 3 pixels at the sides and bottom and 25 on top: the window is 646 × 488
  // outside, so a craft may pass the play area's right edge (608) and go down over the status
  // strip.
  for (const Case& c :
       {Case{600, 100, 50, 0, 614, 100}, Case{20, 100, -50, 0, 0, 100}, Case{300, 440, 0, 50, 300, 456},
        Case{300, 10, 0, -50, 300, 0}, Case{613, 455, 1, 1, 614, 456}, Case{615, 457, 0, 0, 614, 456}}) {
    SCOPED_TRACE(std::to_string(c.left) + ", " + std::to_string(c.top));
    Field field;
    auto& f = field.f;
    field.game.window.set_frame(3, 25, 3, 3);
    field.put(f.Player, 100, 300);
    f.Zorvan2.Visible = false;
    field.hang(f.Zorvan1, c.left, c.top);
    field.state(f.Zorvan1).DX = c.dx;
    field.state(f.Zorvan1).DY = c.dy;
    field.tick(f.Zorvan1);
    EXPECT_EQ(f.Zorvan1.Left, c.want_left);
    EXPECT_EQ(f.Zorvan1.Top, c.want_top);
  }
  // In a window narrower and lower than a craft the far edge is tested first, then the near
  // one: the craft ends at the top-left corner.
  Field field;
  auto& f = field.f;
  field.game.window.set_frame(3, 3, 3, 3);
  field.game.resize(14, 10);
  ASSERT_EQ(f.Width(), 20);
  ASSERT_EQ(f.Height(), 16);
  field.put(f.Player, 300, 300);
  f.Zorvan2.Visible = false;
  field.hang(f.Zorvan1, 5, 5);
  field.tick(f.Zorvan1);
  EXPECT_EQ(f.Zorvan1.Left, 0);
  EXPECT_EQ(f.Zorvan1.Top, 0);
}

TEST(Enemy, ACraftTurnsToFaceTheShip) {
  struct Case {
    int ox, oy;  // the ship's top-left corner relative to the craft's
    int frame;
  };
  const Case cases[] = {{300, 0, 2},  {0, 200, 4},   {-200, 0, 6},  {0, -200, 0},  {-200, -200, 7},
                        {33, 33, 3},  {-33, 33, 5},  {33, -33, 1},  {-40, 20, 6},  {40, -20, 2},
                        {20, -40, 0}, {-20, -40, 0}, {-34, 200, 4}, {200, -120, 1}};
  for (const bool zorvan1 : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zorvan1 ? "Zorvan1" : "Zorvan2") + " " + std::to_string(c.ox) + ", " +
                   std::to_string(c.oy));
      Field field;
      auto& f = field.f;
      scene::Image& e = zorvan1 ? f.Zorvan1 : f.Zorvan2;
      scene::Image& scratch = zorvan1 ? f.TempZorvan1 : f.TempZorvan2;
      (zorvan1 ? f.Zorvan2 : f.Zorvan1).Visible = false;
      field.hang(e, 250, 220);
      field.put(f.Player, 250 + c.ox, 220 + c.oy);
      field.tick(e);
      EXPECT_EQ(za_test::frame_shown(e, f.ZorvanImages), c.frame);
      EXPECT_EQ(za_test::frame_shown(scratch, f.ZorvanImages), c.frame);
      EXPECT_EQ(f.Player.Tag, 1);
    }
  }
}

TEST(Enemy, ACraftExactlyOnTheShipKeepsItsFrameAndStillHits) {
  {
    Field field;
    auto& f = field.f;
    field.put(f.Player, 300, 300);
    field.hang(f.Zorvan1, 100, 300);
    field.tick(f.Zorvan1);
    ASSERT_EQ(za_test::frame_shown(f.Zorvan1, f.ZorvanImages), 2);
    field.chase_from(f.Zorvan1, 300, 300);
    field.tick(f.Zorvan1);
    EXPECT_EQ(za_test::frame_shown(f.Zorvan1, f.ZorvanImages), 2);
    EXPECT_EQ(f.Player.Tag, 0);  // the touch ended the game
    EXPECT_FALSE(f.ZorvanTimer1.Enabled);
    EXPECT_TRUE(za_test::shows(f.Arena, "GameOver.jpg"));  // a score of 0 is no new high score
  }
  {
    // On the ship and on a mine: the mine goes first, and the craft is brought back at the top
    // before the touch is tested, so the game goes on.
    Field field;
    auto& f = field.f;
    field.put(f.Player, 300, 300);
    field.hang(f.Zorvan1, 100, 300);
    field.tick(f.Zorvan1);
    f.Mine.Left = 306, f.Mine.Top = 306, f.Mine.Visible = true;
    field.chase_from(f.Zorvan1, 300, 300);
    f.random.script({0, 400, 0, 0});
    field.tick(f.Zorvan1);
    EXPECT_TRUE(f.Explode.Visible);
    EXPECT_EQ(f.Zorvan1.Left, 410);
    EXPECT_EQ(f.Zorvan1.Top, 5);
    EXPECT_EQ(za_test::frame_shown(f.Zorvan1, f.ZorvanImages), 2);
    EXPECT_EQ(f.Player.Tag, 1);
  }
}

TEST(Enemy, AHitNeedsMoreThanFivePixelsOfOverlapBothWays) {
  struct Case {
    bool on_mine;  // the 20 × 20 mine at (200, 150), else the 32 × 32 ship at (300, 300)
    int ox, oy;    // the craft's place relative to it
    bool hit;
  };
  const Case cases[] = {
      // clang-format off
      {false, 27, 0, false}, {false, 26, 0, true},  {false, -27, 0, false}, {false, -26, 0, true},
      {false, 0, 27, false}, {false, 0, 26, true},  {false, 0, -27, false}, {false, 0, -26, true},
      {false, 26, 26, true}, {false, 26, -27, false}, {false, 0, 0, true},
      {true, 15, 0, false},  {true, 14, 0, true},   {true, -27, 0, false},  {true, -26, 0, true},
      {true, 0, 15, false},  {true, 0, 14, true},   {true, 0, -27, false},  {true, 0, -26, true},
      {true, -6, -6, true},  {true, 14, -27, false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.on_mine ? "mine " : "ship ") + std::to_string(c.ox) + ", " + std::to_string(c.oy));
    Field field;
    auto& f = field.f;
    field.put(f.Player, 300, 300);
    f.Mine.Left = 200, f.Mine.Top = 150, f.Mine.Visible = true;
    const int at_x = (c.on_mine ? 200 : 300) + c.ox, at_y = (c.on_mine ? 150 : 300) + c.oy;
    field.hang(f.Zorvan1, at_x, at_y);
    f.random.script({0, 0, 0, 0});
    field.tick(f.Zorvan1);
    if (c.on_mine) {
      EXPECT_EQ(f.Explode.Visible, c.hit);
      EXPECT_EQ(f.Mine.Visible, !c.hit);
      EXPECT_EQ(f.Zorvan1.Left, c.hit ? 10 : at_x);
    } else {
      EXPECT_EQ(f.Player.Tag, c.hit ? 0 : 1);
    }
  }
}

TEST(Enemy, ACraftThatRunsIntoTheMineExplodesScoresAndComesBackAtTheTop) {
  Field field;
  auto& f = field.f;
  auto& game = field.game;
  f.Score.Tag = 1994;
  game.advance(100);  // a mine is ready
  ASSERT_EQ(f.MineAnimate.Tag, 1);
  ASSERT_EQ(f.Score.Caption, "2001");
  game.glide(216, 166);
  game.click(216, 166);  // the mine lies at the ship's centre
  ASSERT_TRUE(f.Mine.Visible);
  ASSERT_EQ(f.Mine.Left, 216);
  ASSERT_EQ(f.Mine.Top, 166);
  game.glide(500, 300);
  // The craft hangs over the mine's top-left corner when its next tick comes.
  field.hang(f.Zorvan1, 216 - 5, 166 - 6);
  f.random.script({2, 400, 3, 6});  // back at Y 7, X 410 (right half: DX −6), DY 7
  const std::size_t sounds = field.explosions();
  game.advance(field.launched + 120 - game.now());
  const std::uint64_t hit = game.now();
  EXPECT_FALSE(f.Mine.Visible);
  EXPECT_FALSE(f.MineTimer.Enabled);
  EXPECT_TRUE(f.Explode.Visible);
  EXPECT_EQ(f.Explode.Left, 211 - 16);
  EXPECT_EQ(f.Explode.Top, 160 - 32);
  EXPECT_TRUE(f.ExplodeTimer.Enabled);
  EXPECT_EQ(f.ExplodeTimer.due(), std::optional<std::uint64_t>(hit + 50));
  EXPECT_EQ(field.explosions(), sounds + 1);
  EXPECT_EQ(game.audio.calls.back().at_ms, hit);
  EXPECT_EQ(f.Score.Tag, 2001 + 250);
  EXPECT_EQ(f.Score.Caption, "2001");  // until the next score tick
  EXPECT_TRUE(f.Zorvan1.Visible);
  EXPECT_EQ(f.Zorvan1.Left, 410);
  EXPECT_EQ(f.Zorvan1.Top, 7);
  EXPECT_EQ(f.Zorvan1.Tag, 10);
  EXPECT_EQ(f.EnemyState[1].DX, -6);
  EXPECT_EQ(f.EnemyState[1].DY, 7);
  EXPECT_TRUE(f.ZorvanTimer1.Enabled);
  EXPECT_EQ(f.ZorvanTimer1.due(), std::optional<std::uint64_t>(hit + 30));
  EXPECT_EQ(f.Player.Tag, 1);
  game.advance(field.launched + 200 - game.now());
  EXPECT_EQ(f.Score.Tag, 2001 + 250 + 7);
  EXPECT_EQ(f.Score.Caption, "2258");
  // The respawned craft drifts in from its new place.
  EXPECT_EQ(f.Zorvan1.Left, 410 - 6 * 2);
  EXPECT_EQ(f.Zorvan1.Top, 7 + 7 * 2);
}

TEST(Enemy, AMineUnderBothCraftIsSpentByWhicheverTickComesFirst) {
  struct Case {
    std::uint64_t second_enabled_at;  // after the launch; Zorvan1 ticks at 30, 60, …
    bool zorvan1_first;
  };
  for (const Case& c : {Case{5, true}, Case{1, false}}) {
    SCOPED_TRACE(c.zorvan1_first ? "Zorvan1 first" : "Zorvan2 first");
    Field field;
    auto& f = field.f;
    auto& game = field.game;
    f.Mine.Left = 300, f.Mine.Top = 200, f.Mine.Visible = true;
    field.hang(f.Zorvan1, 295, 195);
    field.hang(f.Zorvan2, 300, 200);
    game.advance(c.second_enabled_at);
    f.ZorvanTimer2.Enabled = true;
    const int score = f.Score.Tag;
    f.random.script({0, 0, 0, 0});
    game.advance(field.launched + 30 - game.now());
    scene::Image& first = c.zorvan1_first ? f.Zorvan1 : f.Zorvan2;
    scene::Image& second = c.zorvan1_first ? f.Zorvan2 : f.Zorvan1;
    EXPECT_EQ(first.Left, 10);  // blown up and brought back
    EXPECT_EQ(first.Top, 5);
    EXPECT_EQ(second.Left, c.zorvan1_first ? 300 : 295);
    EXPECT_TRUE(second.Visible);
    EXPECT_EQ(f.Score.Tag, score + 250);
    EXPECT_EQ(field.explosions(), 1u);
    game.advance(10);  // the other craft's tick finds the mine gone
    EXPECT_EQ(second.Left, c.zorvan1_first ? 300 : 295);
    EXPECT_TRUE(second.Visible);
    EXPECT_EQ(f.Score.Tag, score + 250);
    EXPECT_EQ(field.explosions(), 1u);
  }
}

TEST(Enemy, TheFirstTickThatFindsTheCraftOnTheShipEndsTheGame) {
  Field field;
  auto& f = field.f;
  auto& game = field.game;
  platform::Size last{};
  bool over = false;
  for (int t = 0; t < 30000 / 30 && !over; ++t) {
    last = overlap(f.Zorvan1, f.Player);
    game.advance(30);
    over = f.Player.Tag == 0;
    if (!over) {
      const platform::Size o = overlap(f.Zorvan1, f.Player);
      ASSERT_FALSE(o.w > 5 && o.h > 5) << "touching at tick " << t << " and still in play";
    }
  }
  ASSERT_TRUE(over) << "the craft never reached the ship";
  EXPECT_FALSE(last.w > 5 && last.h > 5);
  const platform::Size o = overlap(f.Zorvan1, f.Player);
  EXPECT_TRUE(o.w > 5 && o.h > 5);
  EXPECT_FALSE(f.ZorvanTimer1.Enabled);
  EXPECT_FALSE(f.Zorvan1.Visible);
  EXPECT_EQ(f.HighScore.Tag, f.Score.Tag);
  EXPECT_TRUE(za_test::shows(f.Arena, "GameOverHS.jpg"));
  EXPECT_EQ(f.AudioTimer.Tag, 4);
  EXPECT_TRUE(f.Start.Enabled);
}

}  // namespace
