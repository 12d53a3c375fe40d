// The soak: a random player plays game after game at full speed — pointer paths, jumps,
// clicks, double clicks, held buttons, launch clicks at any moment, window resizes from 1 × 1
// to 1920 × 1080 — and after every handler the game must still make sense: every tag within
// its values, sprites visible only when they can be, and the running timers those of the
// phase the game is in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "../unit/harness.h"

namespace {

// The game's phase as the checks see it. It is worked out afresh from the form's tags and timers
// each time, so it cannot drift from what the form holds.
enum class Phase { Attract, Countdown, Play };

const char* name(Phase p) { return p == Phase::Attract ? "attract" : p == Phase::Countdown ? "countdown" : "play"; }

// Needs one object for the whole run, with check() called after every handler: some rules depend
// on what earlier calls saw, such as the last high score or whether a game has ended yet.
class Invariants {
 public:
  explicit Invariants(TForm1& f) : f_(f) {}

  // Player.Tag is tested first, so a launch timer still running during play reads as Play and then
  // fails the LaunchTimer check.
  Phase phase() const {
    if (f_.Player.Tag == 1) return Phase::Play;
    if (f_.LaunchTimer.Enabled) return Phase::Countdown;
    return Phase::Attract;
  }

  // Empty when all is well, otherwise what is wrong.
  std::string check() {
    // Gathers every broken rule of one call, each closed with "; ", so a single failure shows all
    // its symptoms together.
    std::ostringstream bad;
    auto expect = [&](bool ok, const char* what) {
      if (!ok) bad << what << "; ";
    };
    const Phase p = phase();
    if (p == Phase::Play) played_ = true;
    // Set before the rules are tested, so the MineTimer rule below already applies to the handler
    // that ended the first game.
    if (played_ && p == Phase::Attract) ended_ = true;

    expect(f_.Score.Tag >= 0, "score negative");
    expect(f_.HighScore.Tag >= 0 && f_.HighScore.Tag >= high_, "high score fell");
    high_ = f_.HighScore.Tag;
    expect(f_.Level.Tag >= 1, "level below 1");
    expect(f_.Path.Tag >= 1 && f_.Path.Tag <= 3, "background number out of 1..3");
    expect(f_.Player.Tag == 0 || f_.Player.Tag == 1, "Player.Tag not 0/1");
    expect(f_.Arena.Tag == 0 || f_.Arena.Tag == 1, "Arena.Tag not 0/1");
    for (const scene::Image* z : {&f_.Zorvan1, &f_.Zorvan2}) expect(z->Tag >= -1 && z->Tag <= 14, "drift counter out of -1..14");
    expect(f_.MineAnimate.Tag == 0 || f_.MineAnimate.Tag == 1, "MineAnimate.Tag not 0/1");
    expect(f_.MineTimer.Tag >= 0 && f_.MineTimer.Tag <= 40, "mine frame out of 0..40");
    expect(f_.ExplodeTimer.Tag >= 0 && f_.ExplodeTimer.Tag <= 20, "explosion frame out of 0..20");
    // A count of 4 is accepted up to and including the first check that sees a phase other than
    // Attract, because started_ is set only after this line. From the next check on the limit is
    // 3.
    expect(f_.LaunchTimer.Tag >= 0 && f_.LaunchTimer.Tag <= (started_ ? 3 : 4), "countdown out of range");
    expect(f_.AudioTimer.Tag >= 1 && f_.AudioTimer.Tag <= 4, "music cue out of 1..4");
    expect(f_.SplashTimer.Tag == 0 || f_.SplashTimer.Tag == 1, "SplashTimer.Tag not 0/1");
    expect(f_.MoveCount >= 0 && f_.MoveCount <= 9, "MoveCount out of 0..9");
    if (p != Phase::Attract) started_ = true;

    const bool in_play = p == Phase::Play;
    expect(f_.Zorvan1.Visible == in_play, "Zorvan1 shown outside play or hidden in play");
    expect(!f_.Zorvan2.Visible || in_play, "Zorvan2 shown outside play");
    expect(f_.Player.Visible == in_play, "the ship shown outside play or hidden in play");
    expect(!f_.Mine.Visible || in_play, "a dropped mine outside play");
    expect(!f_.MineAnimate.Visible || in_play, "the mine indicator outside play");
    expect(f_.MineAnimate.Tag == 0 || in_play, "a ready mine outside play");
    expect(f_.Explode.Visible == static_cast<bool>(f_.ExplodeTimer.Enabled), "explosion shown without its timer or the other way round");

    expect(static_cast<bool>(f_.ZorvanTimer1.Enabled) == in_play, "ZorvanTimer1 wrong for the phase");
    expect(!f_.ZorvanTimer2.Enabled || in_play, "ZorvanTimer2 outside play");
    // The flag may stay set after a game, which is why it is combined with in_play. During play,
    // timer and flag must agree exactly.
    expect(static_cast<bool>(f_.ZorvanTimer2.Enabled) == (in_play && f_.SecondEnemyLaunched), "ZorvanTimer2 not with the second enemy");
    expect(static_cast<bool>(f_.LevelTimer.Enabled) == in_play, "LevelTimer wrong for the phase");
    expect(static_cast<bool>(f_.ScoreTimer.Enabled) == in_play, "ScoreTimer wrong for the phase");
    expect(static_cast<bool>(f_.LaunchTimer.Enabled) == (p == Phase::Countdown), "LaunchTimer wrong for the phase");
    expect(!f_.SplashTimer.Enabled || p == Phase::Attract, "SplashTimer outside attract");
    expect(!f_.Mine.Visible || f_.MineTimer.Enabled, "a dropped mine not turning");
    // Before any game has ended the timer may run without a visible mine; afterwards the two must
    // go together.
    expect(!f_.MineTimer.Enabled || f_.Mine.Visible || !ended_, "MineTimer running with no mine after a game ended");
    expect(f_.Start.Enabled == (p == Phase::Attract), "launch button wrong for the phase");
    // The cue is tied to the phase only while the timer runs. With the timer stopped, any value
    // from 1 to 4 passes.
    if (f_.AudioTimer.Enabled) {
      const int cue = f_.AudioTimer.Tag;
      if (p == Phase::Attract) expect(cue == 1 || cue == 4, "attract music cue not 1 or 4");
      if (p == Phase::Countdown) expect(cue == 2, "countdown music cue not 2");
      if (p == Phase::Play) expect(cue == 2 || cue == 3, "play music cue not 2 or 3");
    }
    return bad.str();
  }

 private:
  TForm1& f_;
  bool played_ = false;
  bool ended_ = false;
  bool started_ = false;
  std::int32_t high_ = 0;
};

// A restless player: mostly small moves, sometimes jumps, presses, clicks and resizes.
class Player {
 public:
  Player(za_test::Game& g, std::uint64_t seed) : g_(g) { rng_.seed(seed); }

  // Plays one random action, then lets time pass. While the player is surviving, rolls below 900
  // go to dodging or dropping a mine and the rest send no input; otherwise the bands below apply,
  // and rolls from 872 up just wait.
  void act() {
    TForm1& f = g_.form();
    const int w = std::max(1, f.ClientWidth());
    const int h = std::max(1, f.ClientHeight());
    const int roll = rng_(1000);
    const bool playing = f.Player.Tag == 1;
    // Picked once, when play is first seen: the player dodges for 1000 to 120999 ms, then turns
    // careless so that the game can end.
    if (playing && !was_playing_) game_ends_at_ = g_.now() + 1000 + static_cast<std::uint64_t>(rng_(120000));
    was_playing_ = playing;
    const bool surviving = playing && g_.now() < game_ends_at_;
    if (playing && f.MineAnimate.Tag == 1 && roll < 100) {
      g_.click(x_, y_);  // drop the ready mine where the ship is
    } else if (surviving && roll < 900) {
      // Keep away from the nearest enemy while this game is meant to last.
      const auto distance = [&](const scene::Image& z) { return std::abs(z.Left + 16 - x_) + std::abs(z.Top + 16 - y_); };
      // A hidden second enemy is ignored; at equal distance the second one is chosen.
      const scene::Image& z = !f.Zorvan2.Visible || distance(f.Zorvan1) < distance(f.Zorvan2) ? f.Zorvan1 : f.Zorvan2;
      const int dx = x_ - (z.Left + 16);
      const int dy = y_ - (z.Top + 16);
      const int step = 4 + rng_(8);
      // The upper bound is raised to at least 16 because std::clamp needs low <= high. A window 1
      // wide would give 1 - 17 = -16; one 640 wide gives 623.
      x_ = std::clamp(x_ + (dx >= 0 ? step : -step), 16, std::max(16, w - 17));
      y_ = std::clamp(y_ + (dy >= 0 ? step : -step), 16, std::max(16, f.Arena.Height - 17));
      // Fleeing alone would pin the ship against the edge. The 12-pixel push towards the middle on
      // both axes outweighs the largest flight step, 4 + 7 = 11.
      if (distance(z) < 70 && (x_ <= 16 || x_ >= w - 17 || y_ <= 16 || y_ >= f.Arena.Height - 17)) {
        x_ = std::clamp(x_ + (x_ < w / 2 ? 12 : -12), 16, std::max(16, w - 17));  // slide out of the corner
        y_ = std::clamp(y_ + (y_ < f.Arena.Height / 2 ? 12 : -12), 16, std::max(16, f.Arena.Height - 17));
      }
      g_.move(x_, y_);
    } else if (roll < 600) {
      // Moves by -10 to 10 and may go 5 pixels past the window's edges, so positions outside it
      // are tried too.
      x_ = std::clamp(x_ + rng_(21) - 10, -5, w + 5);
      y_ = std::clamp(y_ + rng_(21) - 10, -5, h + 5);
      g_.move(x_, y_);
    } else if (roll < 700) {
      // Meet the enemy, so games end.
      x_ = f.Zorvan1.Left + rng_(32);
      y_ = f.Zorvan1.Top + rng_(32);
      g_.move(x_, y_);
    } else if (roll < 760) {
      x_ = rng_(w + 20) - 10;
      y_ = rng_(h + 20) - 10;
      g_.move(x_, y_);
    } else if (roll < 820) {
      g_.press(x_, y_, 1 + rng_(2));
      // The drag does not change x_ and y_, so the release comes at the point of the press.
      if (rng_(2) == 0) g_.move(x_ + rng_(41) - 20, y_ + rng_(41) - 20);
      g_.release(x_, y_);
    } else if (roll < 840) {
      g_.send({.kind = platform::EventKind::MouseLeave});
    } else if (roll < 860) {
      g_.click(f.Start.Left + rng_(105), f.Start.Top + rng_(32));
    } else if (roll < 866) {
      static constexpr platform::Size sizes[] = {{1, 1}, {40, 70}, {120, 90}, {640, 460}, {800, 600}, {1920, 1080}};
      // One resize in four takes a size from the list, so extremes such as 1 × 1 turn up
      // regularly.
      const platform::Size s = rng_(4) == 0 ? sizes[rng_(6)] : platform::Size{1 + rng_(1920), 1 + rng_(1080)};
      g_.resize(s.w, s.h);
    } else if (roll < 870) {
      g_.send({.kind = platform::EventKind::FocusLost});
    } else if (roll < 872) {
      g_.paint();
    }
    // Steps are shorter while surviving, at most 16 ms against 40, so the dodging reacts more
    // often.
    g_.advance(static_cast<std::uint64_t>(1 + rng_(surviving ? 16 : 40)));
  }

 private:
  za_test::Game& g_;
  scene::Random rng_;
  int x_ = 320;
  int y_ = 200;
  bool was_playing_ = false;
  std::uint64_t game_ends_at_ = 0;
};

// ZA_SOAK_GAMES games (1000 unless set) from the seed ZA_SOAK_SEED (20261215 unless set).
TEST(Soak, RandomGames) {
  const char* env = std::getenv("ZA_SOAK_GAMES");
  const int games = env != nullptr ? std::atoi(env) : 1000;
  const char* seed = std::getenv("ZA_SOAK_SEED");
  za_test::Game game;
  game->random.seed(seed != nullptr ? std::strtoull(seed, nullptr, 10) : 20261215U);
  Invariants invariants(game.form());
  std::string failure;
  std::uint64_t handlers = 0;
  game->AfterHandler = [&] {
    ++handlers;
    // Only the first failure is kept, with its handler number and game time; later handlers are
    // counted but not checked.
    if (failure.empty()) {
      const std::string bad = invariants.check();
      if (!bad.empty()) failure = "after handler " + std::to_string(handlers) + " at t=" + std::to_string(game.now()) + " (" + name(invariants.phase()) + "): " + bad;
    }
  };
  // The player has its own generator with a fixed seed, so ZA_SOAK_SEED changes only the game's
  // random numbers.
  Player player(game, 7);
  int finished = 0;
  Phase last = invariants.phase();
  int kills = 0;
  int second_enemies = 0;
  while (finished < games && failure.empty()) {
    const bool exploding = game->Explode.Visible;
    const bool second = game->SecondEnemyLaunched;
    player.act();
    // Counts an explosion only when it appears during this act, not again for each act it stays
    // visible.
    kills += !exploding && game->Explode.Visible;
    second_enemies += !second && game->SecondEnemyLaunched;
    const Phase now = invariants.phase();
    if (last == Phase::Play && now == Phase::Attract) ++finished;
    last = now;
  }
  EXPECT_EQ(failure, "");
  EXPECT_GE(finished, games);
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(game.window.alerts.empty()) << game.window.alerts.front();
  // Guards against a run that passes without ever reaching explosions or the second enemy.
  EXPECT_GT(kills, 0);
  EXPECT_GT(second_enemies, 0);
  std::printf("%d games, %d kills, %d second enemies, %llu handlers, %llu ms of game time, high score %d\n", finished, kills, second_enemies,
              static_cast<unsigned long long>(handlers), static_cast<unsigned long long>(game.now()), game->HighScore.Tag);
}

}  // namespace
