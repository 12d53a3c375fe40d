// Mouse routing: moves and clicks go to the topmost visible, enabled element; enter and
// leave follow the topmost visible element (enabled or not); a press captures the pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace {

struct Routing : ::testing::Test, za_test::Toolkit {
  scene::Image arena{form, "Arena"};
  scene::Image sprite{form, "Sprite"};
  scene::Image button{form, "Button"};
  std::vector<std::string> log;

  void SetUp() override {
    arena.Left = 0, arena.Top = 0, arena.Width = 640, arena.Height = 400;
    sprite.Left = 100, sprite.Top = 100, sprite.Width = 32, sprite.Height = 32;
    sprite.Enabled = false;
    button.Left = 500, button.Top = 410, button.Width = 100, button.Height = 30;
    for (scene::Image* e : {&arena, &sprite, &button}) {
      const std::string n = e->Name();
      e->OnMouseEnter = [this, n] { log.push_back(n + " enter"); };
      e->OnMouseLeave = [this, n] { log.push_back(n + " leave"); };
      e->OnMouseMove = [this, n](int x, int y) { log.push_back(n + " move " + std::to_string(x) + "," + std::to_string(y)); };
      e->OnClick = [this, n] { log.push_back(n + " click"); };
    }
    form.finish_creation();
  }
};

TEST_F(Routing, ADisabledSpriteTakesEnterAndLeaveButMovesStillReachTheArena) {
  move(50, 50);
  move(110, 110);  // onto the sprite
  move(60, 60);    // back onto bare play area
  EXPECT_EQ(log, (std::vector<std::string>{"Arena enter", "Arena move 50,50", "Arena leave", "Sprite enter",
                                           "Arena move 110,110", "Sprite leave", "Arena enter", "Arena move 60,60"}));
}

TEST_F(Routing, AClickOnADisabledSpriteIsAClickOnTheArena) {
  move(110, 110);
  log.clear();
  press(110, 110);
  release(112, 112);
  EXPECT_EQ(log, (std::vector<std::string>{"Arena click"}));
}

TEST_F(Routing, TheFirstMoveWithTheButtonHeldGivesTheCapturingArenaEnter) {
  move(110, 110);  // the sprite is the element under the pointer
  press(110, 110);
  log.clear();
  move(111, 110);  // however small the move
  EXPECT_EQ(log, (std::vector<std::string>{"Sprite leave", "Arena enter", "Arena move 111,110"}));
  log.clear();
  move(560, 420);  // over the button, but the arena holds the capture
  EXPECT_EQ(log, (std::vector<std::string>{"Arena move 560,420"}));
  release(560, 420);  // released outside the arena: no click
  move(561, 420);
  EXPECT_EQ(log, (std::vector<std::string>{"Arena move 560,420", "Arena leave", "Button enter", "Button move 61,10"}));
}

TEST_F(Routing, TheSecondPressOfADoubleClickIsNotAClick) {
  move(550, 420);
  log.clear();
  press(550, 420, 1);
  release(550, 420);
  press(550, 420, 2);
  release(550, 420);
  press(550, 420, 3);  // a third press starts a new click
  release(550, 420);
  EXPECT_EQ(log, (std::vector<std::string>{"Button click", "Button click"}));
}

TEST_F(Routing, ADisabledButtonTakesNoClicks) {
  button.Enabled = false;
  move(550, 420);
  log.clear();
  press(550, 420);
  release(550, 420);
  EXPECT_TRUE(log.empty());
}

TEST_F(Routing, LeavingTheClientAreaGivesLeave) {
  move(50, 50);
  log.clear();
  send({.kind = platform::EventKind::MouseLeave});
  move(50, 50);
  EXPECT_EQ(log, (std::vector<std::string>{"Arena leave", "Arena enter", "Arena move 50,50"}));
}

TEST_F(Routing, FocusLossReleasesThePointer) {
  window.confine_pointer({16, 16, 600, 360});
  send({.kind = platform::EventKind::FocusLost});
  send({.kind = platform::EventKind::Minimized});
  ASSERT_EQ(window.pointer_calls.size(), 3u);
  EXPECT_EQ(window.pointer_calls[1].kind, platform::headless::HeadlessWindow::PointerCall::Release);
  EXPECT_EQ(window.pointer_calls[2].kind, platform::headless::HeadlessWindow::PointerCall::Release);
}

}  // namespace
