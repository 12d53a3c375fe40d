// Flying the ship: the eight-way heading, the ship centred on the pointer and turning the way
// it runs, the pointer held inside the play area during a game, and a pointer that outruns
// the ship pulled back to it, in the order the desktop delivers the events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "harness.h"

namespace {

using PointerCall = platform::headless::HeadlessWindow::PointerCall;

constexpr platform::Point kOrigin{120, 80};  // where the play area sits on the screen

using za_test::calls_of;

std::size_t warp_count(const za_test::Game& game) { return calls_of(game, PointerCall::Warp).size(); }

platform::Point ship_centre(TForm1& f) {
  return {f.Player.Left + f.Player.Width / 2, f.Player.Top + f.Player.Height / 2};
}

platform::Point on_screen(platform::Point p) { return {kOrigin.x + p.x, kOrigin.y + p.y}; }

// A game just launched with the ship centred at (300, 300) and the enemy far off in the top
// left corner. The clock stands still from here on, so the enemy never moves.
struct InPlay {
  za_test::Game game;
  TForm1& f = game.form();
  InPlay() {
    game.window.set_origin(kOrigin);
    f.random.script({0, 0, 0, 0, 290, 60});  // enemy at (10, 5); ship placed at (300, 300)
    game.launch();
  }
};

TEST(ShipHeading, EveryWorkedValueAndTheFourStraightDirections) {
  za_test::Game game;
  struct Case {
    int dx, dy_up, frame;
  };
  const Case cases[] = {
      {10, 0, 2},   {0, 10, 0},   {10, 10, 1}, {10, -10, 3}, {0, -10, 4}, {-10, -10, 5}, {-10, 0, 6},
      {-10, 10, 7}, {10, 3, 2},   {3, 10, 0},  {10, 6, 1},   {10, 5, 2},  {9, -5, 2},    {5, -9, 4},
      {0, 1, 0},    {0, -400, 4}, {-1, 0, 6},  {640, 0, 2},  {-3, 10, 0}, {-1, 1000, 0},  // just left of up wraps to 0
  };
  for (const Case& c : cases) {
    // From (200, 200) towards a point dx to the right and dy_up up the screen.
    EXPECT_EQ(game->HeadingIndex(200 + c.dx, 200 - c.dy_up, 200, 200), c.frame) << c.dx << ", " << c.dy_up;
  }
}

TEST(ShipHeading, SectorBoundariesLieThirtyDegreesFromEachAxis) {
  za_test::Game game;
  struct Case {
    int degrees;  // clockwise from straight up
    int frame;
  };
  const Case cases[] = {{29, 0},  {31, 1},  {59, 1},  {61, 2},  {119, 2}, {121, 3}, {149, 3}, {151, 4},
                        {209, 4}, {211, 5}, {239, 5}, {241, 6}, {299, 6}, {301, 7}, {329, 7}, {331, 0}};
  for (const Case& c : cases) {
    const double a = c.degrees * std::numbers::pi / 180;
    const int dx = static_cast<int>(std::lround(1000 * std::sin(a)));
    const int dy_up = static_cast<int>(std::lround(1000 * std::cos(a)));
    EXPECT_EQ(game->HeadingIndex(dx, -dy_up, 0, 0), c.frame) << c.degrees << "°";
  }
}

TEST(Ship, TheShipIsCentredOnThePointerInAndOutOfAGame) {
  za_test::Game idle;
  idle.move(100, 100);
  EXPECT_EQ(idle->Player.Left, 84);
  EXPECT_EQ(idle->Player.Top, 84);
  EXPECT_FALSE(idle->Player.Visible);

  InPlay play;
  play.game.glide(100, 100);
  EXPECT_EQ(play.f.Player.Left, 84);
  EXPECT_EQ(play.f.Player.Top, 84);
  EXPECT_EQ(warp_count(play.game), 1u);  // only the launch's own
}

TEST(Ship, TheLaunchMoveCentresTheShipOnTheLaunchPlaceWithoutTurningIt) {
  InPlay play;
  auto& f = play.f;
  // The launch put the ship's corner at (300, 300) and the pointer there; that pointer move
  // has centred the ship on it.
  EXPECT_EQ(calls_of(play.game, PointerCall::Warp).back().point, on_screen({300, 300}));
  EXPECT_EQ(play.game.pointer, (platform::Point{300, 300}));
  EXPECT_EQ(f.Player.Left, 284);
  EXPECT_EQ(f.Player.Top, 284);
  EXPECT_EQ(za_test::frame_shown(f.Player, f.ViperImages), 0);  // x equals the sample: no turn yet

  // A later game starts with the frame the ship last showed.
  for (int i = 0; i < 12; ++i) play.game.move(300 + 3 * i, 300 - 3 * i);
  ASSERT_EQ(za_test::frame_shown(f.Player, f.ViperImages), 1);
  f.GameOver();
  f.random.script({0, 0, 0, 0, 100, 60});
  play.game.launch();
  EXPECT_EQ(za_test::frame_shown(f.Player, f.ViperImages), 1);
}

// The first game of the program shows the ship pointing up at its launch place before the
// pointer has moved at all, so the player sees where it is.
TEST(Ship, TheFirstLaunchShowsTheShipPointingUpBeforeAnyMove) {
  za_test::Game game;
  TForm1& f = game.form();
  EXPECT_EQ(za_test::frame_shown(f.Player, f.ViperImages), 0);  // from the stored design
  f.random.script({0, 0, 0, 0, 290, 60});
  game.launch();
  ASSERT_TRUE(f.Player.Visible);
  ASSERT_EQ(za_test::frame_shown(f.Player, f.ViperImages), 0);
  game.paint();

  scene::Picture up;
  ASSERT_TRUE(f.ViperImages.GetBitmap(0, up));
  SDL_Surface* s = up.surface();
  ASSERT_EQ(SDL_LockSurface(s), 0);
  const auto at = [s](int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
    std::uint8_t r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
  };
  const std::uint32_t key = at(0, s->h - 1);  // the sprite's see-through colour
  int opaque = 0, shown = 0;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      if (at(x, y) == key) continue;
      ++opaque;
      if (game.pixel(f.Player.Left + x, f.Player.Top + y) == at(x, y)) ++shown;
    }
  SDL_UnlockSurface(s);
  EXPECT_GT(opaque, 100);  // a ship, not a speck
  EXPECT_EQ(shown, opaque) << "the ship's pixels on screen at " << f.Player.Left << ", " << f.Player.Top;
}

TEST(Ship, TheShipTurnsTheWayThePointerRuns) {
  struct Case {
    int step_x, step_y, frame;
  };
  for (const Case& c :
       {Case{3, 3, 3}, Case{-3, -3, 7}, Case{3, -3, 1}, Case{-3, 3, 5}, Case{5, 1, 2}, Case{-1, 6, 4}}) {
    SCOPED_TRACE(std::to_string(c.step_x) + ", " + std::to_string(c.step_y));
    InPlay play;
    for (int i = 1; i <= 20; ++i) play.game.move(300 + c.step_x * i, 300 + c.step_y * i);
    EXPECT_EQ(za_test::frame_shown(play.f.Player, play.f.ViperImages), c.frame);
    EXPECT_EQ(warp_count(play.game), 1u);
  }
}

TEST(Ship, ARunThatKeepsOneCoordinateOfTheSampleDoesNotTurnTheShip) {
  InPlay play;
  auto& f = play.f;
  auto& game = play.game;
  int x = 300, y = 300;
  for (int i = 0; i < 20; ++i) game.move(x += 3, y += 3);
  ASSERT_EQ(za_test::frame_shown(f.Player, f.ViperImages), 3);
  // Go on until the pointer is sampled, then run straight left on the sample's row...
  do game.move(x += 3, y += 3);
  while (f.MoveCount != 0);
  ASSERT_EQ(f.LastMouseY, y);
  for (int i = 0; i < 25; ++i) {
    game.move(x -= 3, y);
    ASSERT_EQ(za_test::frame_shown(f.Player, f.ViperImages), 3) << "move " << i;
  }
  // ... and straight up the sample's column.
  while (f.MoveCount != 0) game.move(x, y);
  ASSERT_EQ(f.LastMouseX, x);
  for (int i = 0; i < 25; ++i) {
    game.move(x, y -= 3);
    ASSERT_EQ(za_test::frame_shown(f.Player, f.ViperImages), 3) << "move " << i;
  }
}

TEST(Ship, APointerThatOutrunsTheShipIsPulledBackToTheShipsCorner) {
  InPlay play;
  auto& f = play.f;
  auto& game = play.game;
  game.glide(200, 200);
  ASSERT_EQ(ship_centre(f), (platform::Point{200, 200}));
  ASSERT_EQ(f.Arena.Tag, 0);
  game.move(240, 200);  // off the ship onto bare play area
  EXPECT_EQ(ship_centre(f), (platform::Point{184, 184}));
  EXPECT_EQ(game.pointer, (platform::Point{184, 184}));
  EXPECT_EQ(calls_of(game, PointerCall::Warp).back().point, on_screen({184, 184}));
  EXPECT_EQ(warp_count(game), 2u);
  EXPECT_EQ(f.Arena.Tag, 1);
  // The next move onto the ship re-arms the rule.
  game.move(185, 185);
  EXPECT_EQ(f.Arena.Tag, 0);

  InPlay near;
  near.game.glide(200, 200);
  near.game.move(210, 200);  // still on the ship
  EXPECT_EQ(ship_centre(near.f), (platform::Point{210, 200}));
  EXPECT_EQ(warp_count(near.game), 1u);
}

TEST(Ship, HowFarOneMoveMustGoToLeaveTheShip) {
  // The 32 × 32 ship centred on the pointer covers 16 pixels left and up of it and 15 right
  // and down: one move of 16 right or down, or 17 left or up, leaves it.
  struct Case {
    int dx, dy;
    bool pulled_back;
  };
  for (const Case& c : {Case{15, 0, false}, Case{16, 0, true}, Case{-16, 0, false}, Case{-17, 0, true},
                        Case{0, 15, false}, Case{0, 16, true}, Case{0, -16, false}, Case{0, -17, true},
                        Case{15, -16, false}, Case{16, 16, true}, Case{100, -90, true}}) {
    SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
    InPlay play;
    play.game.move(300 + c.dx, 300 + c.dy);
    const platform::Point expected =
        c.pulled_back ? platform::Point{284, 284} : platform::Point{300 + c.dx, 300 + c.dy};
    EXPECT_EQ(ship_centre(play.f), expected);
    EXPECT_EQ(play.game.pointer, expected);
    EXPECT_EQ(warp_count(play.game), c.pulled_back ? 2u : 1u);
  }
}

TEST(Ship, APointerComingBackFromOutsideThePlayAreaIsPulledBack) {
  {
    InPlay play;
    play.game.send({.kind = platform::EventKind::MouseLeave});  // out of the window
    play.game.move(400, 250);
    EXPECT_EQ(ship_centre(play.f), (platform::Point{284, 284}));
    EXPECT_EQ(play.game.pointer, (platform::Point{284, 284}));
  }
  {
    InPlay play;
    play.game.move(300, 430);  // onto the status strip: the ship stays
    EXPECT_EQ(ship_centre(play.f), (platform::Point{300, 300}));
    play.game.move(300, 390);
    EXPECT_EQ(ship_centre(play.f), (platform::Point{284, 284}));
    EXPECT_EQ(play.game.pointer, (platform::Point{284, 284}));
  }
}

TEST(Ship, AJumpOntoAnotherSpriteIsNotPulledBack) {
  InPlay play;
  ASSERT_TRUE(play.f.Zorvan1.Visible);
  play.game.move(play.f.Zorvan1.Left + 10, play.f.Zorvan1.Top + 10);
  EXPECT_EQ(ship_centre(play.f), (platform::Point{play.f.Zorvan1.Left + 10, play.f.Zorvan1.Top + 10}));
  EXPECT_EQ(warp_count(play.game), 1u);
}

TEST(Ship, HoldingTheButtonDownPullsTheShipBackOnce) {
  InPlay play;
  auto& f = play.f;
  auto& game = play.game;
  game.press(300, 300);
  game.move(301, 300);  // however small the move
  EXPECT_EQ(ship_centre(f), (platform::Point{284, 284}));
  EXPECT_EQ(game.pointer, (platform::Point{284, 284}));
  EXPECT_EQ(warp_count(game), 2u);
  // While it is held the ship follows the pointer, fast moves included.
  game.move(290, 290);
  game.move(400, 350);
  EXPECT_EQ(ship_centre(f), (platform::Point{400, 350}));
  EXPECT_EQ(warp_count(game), 2u);
  game.release(400, 350);
  EXPECT_FALSE(f.Mine.Visible);  // the click found no mine ready
  // After the release the next move onto the ship re-arms the pull-back.
  game.move(401, 351);
  EXPECT_EQ(f.Arena.Tag, 0);
  game.move(460, 351);
  EXPECT_EQ(warp_count(game), 3u);

  InPlay still;
  still.game.press(300, 300);
  still.game.release(300, 300);
  EXPECT_EQ(ship_centre(still.f), (platform::Point{300, 300}));
  EXPECT_EQ(warp_count(still.game), 1u);
}

TEST(Ship, NoPointerIsMovedOrHeldOutsideAGame) {
  za_test::Game game;
  auto& f = game.form();
  auto roam = [&] {
    game.move(300, 200);
    game.move(500, 50);  // fast jumps
    game.move(20, 380);
    game.send({.kind = platform::EventKind::MouseLeave});
    game.move(320, 200);
    game.press(320, 200);
    game.move(330, 200);
    game.release(330, 200);
  };
  roam();
  EXPECT_TRUE(calls_of(game, PointerCall::Warp).empty());
  EXPECT_TRUE(calls_of(game, PointerCall::Confine).empty());
  EXPECT_FALSE(calls_of(game, PointerCall::Release).empty());
  game.click(f.Start.Left + 10, f.Start.Top + 10);
  game.advance(1500);
  roam();  // during the countdown
  EXPECT_TRUE(calls_of(game, PointerCall::Warp).empty());
  EXPECT_TRUE(calls_of(game, PointerCall::Confine).empty());
  game.advance(1500);
  f.GameOver();
  const std::size_t warps = warp_count(game);
  roam();  // after the game
  EXPECT_EQ(warp_count(game), warps);
}

TEST(Ship, DuringAGameThePointerIsHeldInsideThePlayAreaUntilTheFirstMoveAfterGameOver) {
  InPlay play;
  auto& f = play.f;
  auto& game = play.game;
  // The launch's own pointer move already holds it: from (16, 16) to (640 − 16, 400 − 16),
  // the second corner exclusive.
  const platform::Rect held{kOrigin.x + 16, kOrigin.y + 16, 640 - 32, 400 - 32};
  ASSERT_FALSE(game.window.pointer_calls.empty());
  EXPECT_EQ(game.window.pointer_calls.back().kind, PointerCall::Confine);
  EXPECT_EQ(game.window.pointer_calls.back().rect, held);
  game.move(305, 305);
  EXPECT_EQ(game.window.pointer_calls.back().kind, PointerCall::Confine);
  EXPECT_EQ(game.window.pointer_calls.back().rect, held);
  // The rectangle follows the play area's size and the window's place.
  game.window.set_origin({200, 90});
  game.resize(800, 560);
  game.move(310, 310);
  EXPECT_EQ(game.window.pointer_calls.back().rect, (platform::Rect{200 + 16, 90 + 16, 800 - 32, 500 - 32}));

  const std::size_t before = game.window.pointer_calls.size();
  f.GameOver();
  EXPECT_EQ(game.window.pointer_calls.size(), before);  // still held until the pointer moves
  game.move(311, 311);
  ASSERT_EQ(game.window.pointer_calls.size(), before + 1);
  EXPECT_EQ(game.window.pointer_calls.back().kind, PointerCall::Release);
}

TEST(Ship, LeavingTheWindowFreesThePointerAtOnce) {
  for (const platform::EventKind kind :
       {platform::EventKind::FocusLost, platform::EventKind::Minimized, platform::EventKind::Quit}) {
    SCOPED_TRACE(static_cast<int>(kind));
    InPlay play;
    auto& game = play.game;
    ASSERT_EQ(game.window.pointer_calls.back().kind, PointerCall::Confine);
    game.send({.kind = kind});
    EXPECT_EQ(game.window.pointer_calls.back().kind, PointerCall::Release);
    if (kind == platform::EventKind::Quit) continue;
    game.send({.kind = platform::EventKind::FocusGained});
    game.move(302, 302);  // the next move in play holds it again
    EXPECT_EQ(game.window.pointer_calls.back().kind, PointerCall::Confine);
  }
}

// Back in the game after another window had the focus, or after the window was minimised, in
// every way a player comes back: from the first move in play the pointer is held to the play
// area and is inside it, even where the pull-back from outside aims at the ship's corner
// beyond the held rectangle (the ship waits at the top, so that corner is above it).
TEST(Ship, ComingBackInPlayHoldsThePointerInsideFromTheFirstMove) {
  using platform::EventKind;
  enum Step { Lost, Minimised, Gained, Absolute, Click, WalkBack };
  struct Case {
    const char* way;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"an absolute move onto the play area and a click", {Lost, Absolute, Click, Gained}},
      {"the window manager's activation, then a walk back", {Lost, Gained, WalkBack}},
      {"a walk back and a click", {Lost, WalkBack, Click, Gained}},
      {"restoring the minimised window, then a walk back", {Minimised, Lost, Gained, WalkBack}},
  };
  const platform::Rect held{kOrigin.x + 16, kOrigin.y + 16, 640 - 32, 400 - 32};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    InPlay play;
    auto& game = play.game;
    game.glide(600, 20);
    for (const Step step : c.steps) {
      switch (step) {
        case Lost:
          game.send({.kind = EventKind::FocusLost});
          game.send({.kind = EventKind::MouseLeave});  // the pointer goes off to the other window
          ASSERT_EQ(game.window.pointer_calls.back().kind, PointerCall::Release);
          break;
        case Minimised:
          game.send({.kind = EventKind::Minimized});
          break;
        case Gained:
          game.send({.kind = EventKind::FocusGained});
          break;
        case Absolute:
          game.move(320, 300);
          break;
        case Click:
          game.press(game.pointer.x, game.pointer.y);
          game.release(game.pointer.x, game.pointer.y);
          break;
        case WalkBack:  // in from the right, until the pull-back takes the pointer
          for (int x = 639; x > 540 && (x == 639 || game.pointer == platform::Point{x + 12, 20}); x -= 12)
            game.move(x, 20);
          break;
      }
    }
    const std::vector<PointerCall> confines = calls_of(game, PointerCall::Confine);
    ASSERT_FALSE(confines.empty());
    EXPECT_EQ(game.window.pointer_calls.back().kind, PointerCall::Confine);
    EXPECT_EQ(confines.back().rect, held);
    const platform::Point p = on_screen(game.pointer);
    EXPECT_TRUE(held.contains(p.x, p.y)) << "the pointer is at " << game.pointer.x << ", " << game.pointer.y;
    EXPECT_EQ(ship_centre(play.f), game.pointer);
  }
}

}  // namespace
