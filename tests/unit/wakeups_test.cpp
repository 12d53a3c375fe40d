// The loop that wakes once a refresh while frames flow plays a game exactly as the loop that
// wakes for every deadline and every event: one scripted game (the launch, flying, a mine
// dropped and an enemy blown up on it, level changes, the ship lost) is played both ways on the
// manual clock, and every presented frame, every call on the sound device and every call on
// the pointer must be the same, at the same moments, in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <functional>
#include <string_view>
#include <vector>

#include "harness.h"
#include "scene/image.h"
#include "scene/timer.h"
#include "toolkit_fixture.h"

namespace {

using platform::Event;
using platform::EventKind;
using Wakeups = scene::Form::Wakeups;

struct Frame {
  std::uint64_t at_ms;
  std::size_t pixels;  // a hash of the whole frame the player sees
  std::vector<platform::Rect> presented;  // in reading order: the order they were found in is no matter
  bool operator==(const Frame&) const = default;
};

struct Played {
  std::vector<Frame> frames;
  std::vector<platform::headless::RecordingAudio::Call> sounds;
  std::vector<za_test::PointerCall> pointer;
  std::vector<std::uint64_t> wakeups;  // the clock at each turn's end

  std::vector<Event> script;           // what the player did, when
  bool killed = false;
  int levels = 0;
  bool lost = false;
};

std::size_t hash_of(SDL_Surface* s) {
  if (s == nullptr) return 0;
  const std::string_view bytes(static_cast<const char*>(s->pixels), static_cast<std::size_t>(s->pitch) * s->h);
  return std::hash<std::string_view>{}(bytes);
}

std::vector<platform::Rect> in_order(std::vector<platform::Rect> rects) {
  std::sort(rects.begin(), rects.end(), [](const platform::Rect& a, const platform::Rect& b) {
    return std::tie(a.y, a.x, a.h, a.w) < std::tie(b.y, b.x, b.h, b.w);
  });
  return rects;
}

constexpr std::uint64_t kEnd = 60000;

// The player of the scripted game, deciding from what the game shows at each turn of the loop
// that wakes for everything; what it does is kept as the script the two loops then replay.
class Pilot {
 public:
  explicit Pilot(za_test::Game& game) : game_(game), f_(game.form()) {}

  void look(std::uint64_t now) {
    if (now < next_) return;
    next_ = now + 10;
    const int sx = f_.Player.Left + 16, sy = f_.Player.Top + 16;
    const int ex = f_.Zorvan1.Left + 16, ey = f_.Zorvan1.Top + 16;
    switch (phase_) {
      case Phase::Attract:
        if (now >= 1000) {
          const int x = f_.Start.Left + 10, y = f_.Start.Top + 10;
          act(now + 1, {.kind = EventKind::MouseMove, .x = x, .y = y});
          act(now + 2, {.kind = EventKind::MouseDown, .x = x, .y = y, .button = 1, .clicks = 1});
          act(now + 3, {.kind = EventKind::MouseUp, .x = x, .y = y, .button = 1, .clicks = 1});
          phase_ = Phase::Countdown;
        }
        break;
      case Phase::Countdown:
        if (f_.Player.Tag == 1) phase_ = Phase::Evade;
        break;
      case Phase::Evade: {
        if (killed_ && f_.Level.Tag >= 6) {
          phase_ = Phase::Wait;  // and let the enemy have the ship
          break;
        }
        if (!killed_ && f_.MineAnimate.Tag == 1 && std::hypot(ex - sx, ey - sy) > 60) {
          act(now + 1, {.kind = EventKind::MouseDown, .x = sx, .y = sy, .button = 1, .clicks = 1});
          act(now + 2, {.kind = EventKind::MouseUp, .x = sx, .y = sy, .button = 1, .clicks = 1});
          phase_ = Phase::Lure;
          break;
        }
        // Round the play area's middle, faster than the enemy turns.
        angle_ += 0.045;
        step_to(now, sx, sy, 320 + static_cast<int>(150 * std::cos(angle_)), 200 + static_cast<int>(120 * std::sin(angle_)));
        break;
      }
      case Phase::Lure: {
        if (!lure_set_ && f_.Mine.Visible) {
          // Beyond the mine's middle, straight away from the enemy, so its chase runs over it.
          const int mx = f_.Mine.Left + 10, my = f_.Mine.Top + 10;
          const double d = std::max(1.0, std::hypot(mx - ex, my - ey));
          lure_x_ = mx + static_cast<int>(120 * (mx - ex) / d);
          lure_y_ = my + static_cast<int>(120 * (my - ey) / d);
          lure_set_ = true;
        }
        if (f_.Explode.Visible) {
          killed_ = true;
          phase_ = Phase::Evade;
          break;
        }
        if (lure_set_) step_to(now, sx, sy, lure_x_, lure_y_);
        break;
      }
      case Phase::Wait:
        break;
    }
  }

  std::vector<Event> script;

 private:
  enum class Phase { Attract, Countdown, Evade, Lure, Wait };

  // What the pilot does on seeing the game at some moment comes after it (`at` is later), as
  // it does when the script is played again.
  void act(std::uint64_t at, Event e) {
    game_.window.push_at(at, e);
    e.at_ms = at;
    script.push_back(e);
  }
  // A hand's move from the ship towards (x, y), at most 6 pixels an axis.
  void step_to(std::uint64_t now, int sx, int sy, int x, int y) {
    x = std::clamp(x, 20, 620);
    y = std::clamp(y, 20, 380);
    const int nx = sx + std::clamp(x - sx, -6, 6), ny = sy + std::clamp(y - sy, -6, 6);
    if (nx != sx || ny != sy) act(now + 1, {.kind = EventKind::MouseMove, .x = nx, .y = ny});
  }

  za_test::Game& game_;
  TForm1& f_;
  Phase phase_ = Phase::Attract;
  std::uint64_t next_ = 0;
  double angle_ = 0;
  bool killed_ = false;
  int lure_x_ = 0, lure_y_ = 0;
  bool lure_set_ = false;
};

// Plays until kEnd with the loop waking as `wakeups` says: the given script, or, with none, the
// pilot deciding as it goes.
Played play(Wakeups wakeups, const std::vector<Event>* script) {
  za_test::Game game;
  TForm1& f = game.form();
  f.random.seed(2024);
  f.wakeups = wakeups;
  game.window.stamps = [&f] { return f.now(); };
  game.audio.stamps = [&f] { return f.now(); };
  Pilot pilot(game);
  if (script != nullptr)
    for (const Event& e : *script) game.window.push_at(e.at_ms, e);
  Played out;
  int last_level = f.Level.Tag;
  bool was_on = false;
  for (int turns = 0; game.now() < kEnd && !f.closed(); ++turns) {
    if (turns > 1000000) throw std::runtime_error("the loop stopped moving the clock");
    if (script == nullptr) pilot.look(game.now());
    const int presents = game.window.presents;
    f.turn();
    out.wakeups.push_back(game.now());
    if (game.window.presents != presents)
      out.frames.push_back({game.window.present_times.back(), hash_of(game.window.last_frame()),
                            in_order(game.window.last_presented)});
    out.killed |= f.Explode.Visible;
    if (f.Level.Tag > last_level) ++out.levels;
    last_level = f.Level.Tag;
    out.lost |= was_on && f.Player.Tag == 0;
    was_on = f.Player.Tag == 1;
  }
  out.sounds = game.audio.calls;
  out.pointer = game.window.pointer_calls;
  out.script = script != nullptr ? *script : pilot.script;
  return out;
}

// The first frame in which two plays differ (in the time it was presented, its pixels or the
// rectangles put on screen), or -1.
long first_difference(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (!(a[i] == b[i])) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

bool same(const za_test::PointerCall& a, const za_test::PointerCall& b) {
  return a.kind == b.kind && a.rect == b.rect && a.point == b.point;
}

TEST(Wakeups, OneWakeUpARefreshPlaysTheGameFrameForFrameAndCueForCueAsWakingForEverything) {
  const Played piloted = play(Wakeups::EachDeadline, nullptr);
  // The script holds all the game must show.
  ASSERT_TRUE(piloted.killed) << "the pilot blew up no enemy";
  ASSERT_GE(piloted.levels, 4);  // the background changes at level 5
  ASSERT_TRUE(piloted.lost) << "the ship was never lost";
  ASSERT_TRUE(std::any_of(piloted.sounds.begin(), piloted.sounds.end(),
                          [](const auto& c) { return c.voice == za_test::kExplosion; }));
  ASSERT_TRUE(std::any_of(piloted.pointer.begin(), piloted.pointer.end(),
                          [](const auto& c) { return c.kind == za_test::PointerCall::Warp; }));

  const Played each = play(Wakeups::EachDeadline, &piloted.script);
  const Played batched = play(Wakeups::EachRefresh, &piloted.script);
  // The script played again is the game the pilot flew.
  EXPECT_EQ(first_difference(each.frames, piloted.frames), -1);

  EXPECT_EQ(batched.frames.size(), each.frames.size());
  const long differs = first_difference(batched.frames, each.frames);
  EXPECT_EQ(differs, -1) << "the frame presented at " << each.frames[static_cast<std::size_t>(std::max(0L, differs))].at_ms;
  ASSERT_EQ(batched.sounds.size(), each.sounds.size());
  for (std::size_t i = 0; i < each.sounds.size(); ++i) {
    const auto &a = each.sounds[i], &b = batched.sounds[i];
    EXPECT_TRUE(a.kind == b.kind && a.voice == b.voice && a.from_frame == b.from_frame && a.at_ms == b.at_ms)
        << "sound call " << i << ": voice " << a.voice << " at " << a.at_ms << " against voice " << b.voice << " at "
        << b.at_ms;
  }
  ASSERT_EQ(batched.pointer.size(), each.pointer.size());
  for (std::size_t i = 0; i < each.pointer.size(); ++i) EXPECT_TRUE(same(each.pointer[i], batched.pointer[i])) << i;

  // In play the loop wakes about once a refresh, not for every timer call and every move; at
  // rest (before the launch) it wakes as often as before.
  const std::uint64_t click = piloted.script.front().at_ms;
  auto woken = [](const Played& p, std::uint64_t from, std::uint64_t to) {
    return std::count_if(p.wakeups.begin(), p.wakeups.end(), [&](std::uint64_t t) { return t >= from && t < to; });
  };
  EXPECT_EQ(woken(batched, 0, click), woken(each, 0, click));
  const std::uint64_t from = click + 5000, to = click + 15000;  // both enemies' timers, moves every 10 ms
  EXPECT_LE(woken(batched, from, to), 10 * 62);
  EXPECT_GT(woken(each, from, to), 10 * 100);
}

// Held up far longer than a refresh (a message box, a stopped machine), the loop does not make
// up every call it missed: as a loop woken late, each timer fires once and starts afresh.
TEST(Wakeups, ALoopHeldUpFiresEachTimerOnceAndStartsItAfresh) {
  za_test::Toolkit t;
  scene::Image sprite{t.form, "Sprite"};
  scene::Timer mover{t.form, "Mover"};
  scene::SurfacePtr pixels = scene::make_surface(8, 8);
  SDL_FillRect(pixels.get(), nullptr, 0xFFFFFFFFu);
  sprite.Picture = scene::Picture(std::move(pixels));
  sprite.Width = sprite.Height = 8;
  mover.Interval = 30;
  mover.OnTimer = [&] { sprite.Left = (sprite.Left + 1) % 600; };
  t.form.finish_creation();
  mover.Enabled = true;
  while (t.window.now_ms() < 1000) t.form.turn();
  ASSERT_GE(mover.ticks(), 32u);
  const std::uint64_t ticks = mover.ticks();
  t.window.set_time(*mover.due() + 5000);
  t.form.turn();
  EXPECT_EQ(mover.ticks(), ticks + 1);
  EXPECT_GT(*mover.due(), t.window.now_ms());
  EXPECT_LE(*mover.due(), t.window.now_ms() + 30);
}

}  // namespace
