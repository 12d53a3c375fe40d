// A pointer held inside the play area stays there: a warp lands at the nearest point inside
// the held rectangle, as the desktop puts it, so the ship's pull-back from the play area's
// left or top edge cannot set the pointer outside it.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using platform::EventKind;
using platform::Point;
using platform::Rect;

Point landed(platform::headless::HeadlessWindow& window) {
  std::optional<platform::Event> e = window.poll_event();
  EXPECT_TRUE(e.has_value() && e->kind == EventKind::MouseMove);
  return e ? Point{e->x, e->y} : Point{-1, -1};
}

TEST(HeldPointer, AWarpLandsAtTheNearestPointInsideTheHeldRectangle) {
  struct Case {
    Point to, lands;  // screen coordinates; the window's client area starts at (100, 50)
  };
  // Held to [116, 116 + 608) × [66, 66 + 368): the last pixels inside are 723 and 433.
  for (const Case& c : {Case{{300, 200}, {300, 200}}, Case{{100, 257}, {116, 257}}, Case{{300, 0}, {300, 66}},
                        Case{{-2000, -2000}, {116, 66}}, Case{{2000, 2000}, {723, 433}}, Case{{724, 434}, {723, 433}},
                        Case{{116, 66}, {116, 66}}}) {
    SCOPED_TRACE(std::to_string(c.to.x) + ", " + std::to_string(c.to.y));
    platform::headless::HeadlessWindow window;
    window.set_origin({100, 50});
    window.confine_pointer({116, 66, 608, 368});
    window.warp_pointer(c.to);
    EXPECT_EQ(landed(window), (Point{c.lands.x - 100, c.lands.y - 50}));
    EXPECT_EQ(window.pointer_calls.back().point, c.to);  // the game's own request is recorded
  }
}

TEST(HeldPointer, AFreedPointerGoesWhereverItIsWarped) {
  platform::headless::HeadlessWindow window;
  window.confine_pointer({16, 16, 608, 368});
  window.release_pointer();
  window.warp_pointer({0, 257});
  EXPECT_EQ(landed(window), (Point{0, 257}));
}

// The desktop stops a long jump at the edge of the held rectangle; from the play area's left
// or top edge that stop is far off the ship, whose pull-back aims at its top-left corner
// beyond the edge.
TEST(HeldPointer, APullBackFromTheEdgeOfThePlayAreaKeepsThePointerInsideIt) {
  struct Case {
    Point edge, stopped;  // where the ship flies to, and where the jump away stops
  };
  // (The enemy waits in the top left corner, over (10, 5) to (41, 36): a jump onto it stays.)
  for (const Case& c : {Case{{16, 300}, {16, 60}}, Case{{300, 16}, {60, 16}}, Case{{16, 16}, {623, 383}},
                        Case{{16, 200}, {623, 383}}, Case{{400, 16}, {16, 383}}}) {
    SCOPED_TRACE(std::to_string(c.edge.x) + ", " + std::to_string(c.edge.y));
    za_test::Game game;
    TForm1& f = game.form();
    f.random.script({0, 0, 0, 0, 290, 60});  // enemy far off in the top left corner
    game.launch();
    game.glide(c.edge.x, c.edge.y);
    ASSERT_EQ(game.pointer, c.edge);
    game.move(c.stopped.x, c.stopped.y);
    const Point p = game.pointer;
    EXPECT_TRUE(p.x >= 16 && p.x <= 623 && p.y >= 16 && p.y <= 383) << "the pointer ended at " << p.x << ", " << p.y;
    EXPECT_EQ(p, (Point{std::max(16, c.edge.x - 16), std::max(16, c.edge.y - 16)}));  // the ship's corner, held
    EXPECT_GE(f.Player.Left, 0);
    EXPECT_GE(f.Player.Top, 0);
  }
}

}  // namespace
