// What the painter is handed to paint: the rectangle arithmetic (merging into one box whatever
// overlaps or touches, and whether pictures cover an area), and the changed rectangles the
// damage tracker notes as elements move, hide and show, clipped to the canvas.
#include "scene/damage_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "toolkit_fixture.h"

namespace {

using platform::Rect;
using Rects = std::vector<Rect>;

// The vectors are compared element by element, so the order of the merged rectangles counts as
// well as their extent. A merged box may hold pixels that neither rectangle had: two 4 × 4 squares
// meeting at (4, 4) become one of 8 × 8.
TEST(RectangleArithmetic, MergingLeavesNoTwoThatOverlapOrTouch) {
  struct Case {
    const char* what;
    Rects rects;
    Rects merged;
  };
  const Case cases[] = {
      {"side by side", {{0, 0, 10, 10}, {10, 0, 5, 5}}, {{0, 0, 15, 10}}},
      {"a pixel apart", {{0, 0, 10, 10}, {11, 0, 5, 5}}, {{0, 0, 10, 10}, {11, 0, 5, 5}}},
      {"one inside the other", {{2, 2, 3, 3}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
      {"corners touching", {{0, 0, 4, 4}, {4, 4, 4, 4}}, {{0, 0, 8, 8}}},
      // The box of the last two reaches the first, which neither of them touches.
      {"a merged box reaches a third", {{0, 0, 2, 2}, {10, 0, 2, 10}, {2, 10, 10, 2}}, {{0, 0, 12, 12}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // merge works in place and the case is const, so it gets a copy.
    Rects rects = c.rects;
    scene::merge(rects);
    EXPECT_EQ(rects, c.merged);
  }
}

// Right and bottom edges are exclusive: the area spans pixels 10 to 29 both ways, so a rectangle
// starting at 30 lies beside it. The four quarters add up to 576 pixels against the area's 400, so
// sizes alone can't settle coverage. In the corner case only pixel (29, 29) is left.
TEST(RectangleArithmetic, AnAreaIsCoveredOnlyWhenNoPixelOfItIsLeft) {
  struct Case {
    const char* what;
    Rects rects;
    bool covered;
  };
  const Rect area{10, 10, 20, 20};
  const Case cases[] = {
      {"by one larger rectangle", {{0, 0, 100, 100}}, true},
      {"by two halves", {{10, 10, 10, 20}, {20, 10, 10, 20}}, true},
      {"by four overlapping quarters", {{10, 10, 12, 12}, {18, 10, 12, 12}, {10, 18, 12, 12}, {18, 18, 12, 12}}, true},
      {"by two halves a column apart", {{10, 10, 10, 20}, {21, 10, 9, 20}}, false},
      {"but for its last row", {{10, 10, 20, 19}}, false},
      {"but for a corner pixel", {{10, 10, 20, 19}, {10, 29, 19, 1}}, false},
      {"by rectangles beside it", {{0, 0, 10, 40}, {30, 0, 10, 40}}, false},
      {"by nothing", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scene::covered(area, c.rects), c.covered);
  }
}

// A tracker of its own over a bare form's elements, on a 640 × 460 canvas.
struct Damage : ::testing::Test, za_test::Toolkit {
  scene::Image back{form, "Back"};
  scene::Image sprite{form, "Sprite"};
  scene::DamageTracker damage;
  // The back picture is 400 high, so its rectangle can be told from the whole canvas of 460.
  const Rect canvas{0, 0, 640, 460};
  const platform::Size client{640, 460};
  SDL_Color color{240, 240, 240, 255};

  void SetUp() override {
    back.Width = 640, back.Height = 400;
    sprite.Left = 100, sprite.Top = 100, sprite.Width = 4, sprite.Height = 4;
  }
  Rects take() {
    Rects areas{{1, 2, 3, 4}};  // whatever was there is replaced
    damage.take(canvas, areas);
    return areas;
  }
};

TEST_F(Damage, WhatWaitsIsWhereALookChangedClippedToTheCanvas) {
  // This first look is the baseline that the steps below are measured against.
  ASSERT_TRUE(damage.note(form.elements(), client, color));
  ASSERT_EQ(take(), Rects{canvas});  // the first look paints everything
  struct Step {
    const char* what;
    std::function<void()> change;
    Rects areas;
  };
  // The steps build on each other, so their order matters. A move leaves the old place and the new
  // one: from 100 to 101 they overlap and merge into a box 5 wide, while from 101 to 300 they stay
  // two, the old one first. At (638, -2) only 2 × 2 pixels of the sprite are on the canvas.
  const Step steps[] = {
      {"nothing", [] {}, {}},
      {"a move by a pixel", [&] { sprite.Left = 101; }, {{100, 100, 5, 4}}},
      {"a move far away", [&] { sprite.Left = 300; }, {{101, 100, 4, 4}, {300, 100, 4, 4}}},
      {"hidden", [&] { sprite.Visible = false; }, {{300, 100, 4, 4}}},
      {"moved while hidden", [&] { sprite.Left = 20; }, {}},
      {"shown again where it is now", [&] { sprite.Visible = true; }, {{20, 100, 4, 4}}},
      {"partly off the canvas", [&] { sprite.Left = 638, sprite.Top = -2; }, {{20, 100, 4, 4}, {638, 0, 2, 2}}},
      {"entirely off it", [&] { sprite.Left = 700; }, {{638, 0, 2, 2}}},
      {"the same place, a new look",
       [&] { back.Picture = scene::Picture(scene::make_surface(8, 8)); },
       {{0, 0, 640, 400}}},
      {"a new colour of the window", [&] { color.g = 0; }, {canvas}},
      {"only the alpha of the colour", [&] { color.a = 0; }, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    // note must return true exactly when the step leaves something to paint.
    EXPECT_EQ(damage.note(form.elements(), client, color), !s.areas.empty());
    EXPECT_EQ(take(), s.areas);
    // Asked after take with the look unchanged, so a rectangle left behind or a look not
    // remembered would show here.
    EXPECT_FALSE(damage.note(form.elements(), client, color)) << "taken, nothing waits";
  }
}

TEST_F(Damage, ANewElementOrClientSizeOrAnExposureWaitsAsTheWholeCanvas) {
  damage.note(form.elements(), client, color);
  take();
  // No look has changed here, so the mark alone must make note return true.
  damage.mark_whole();
  EXPECT_TRUE(damage.note(form.elements(), client, color));
  EXPECT_EQ(take(), Rects{canvas});
  // Only the client size differs; take still gets the 640 × 460 canvas, which bounds the result.
  EXPECT_TRUE(damage.note(form.elements(), {800, 600}, color));
  EXPECT_EQ(take(), Rects{canvas});
  scene::Image late{form, "Late"};
  // Even a hidden newcomer makes the whole canvas wait.
  late.Visible = false;
  sprite.Left = 50;  // a change besides is in the whole
  EXPECT_TRUE(damage.note(form.elements(), {800, 600}, color));
  // A rectangle added while the whole waits must not come out as a second entry.
  damage.add({0, 0, 10, 10});
  EXPECT_EQ(take(), Rects{canvas});
  // The size must stay 800 × 600 here, since going back would count as another change.
  EXPECT_FALSE(damage.note(form.elements(), {800, 600}, color));
}

}  // namespace
