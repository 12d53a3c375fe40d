// The timer rules the game's clockwork depends on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace {

struct TimerRules : ::testing::Test, za_test::Toolkit {
  scene::Timer timer{form, "T"};
  std::vector<std::uint64_t> fired;
  void SetUp() override {
    timer.OnTimer = [this] { fired.push_back(window.now_ms()); };
    timer.Interval = 100;
  }
};

TEST_F(TimerRules, FiresEveryIntervalFromTheMomentItIsEnabled) {
  window.set_time(7);
  timer.Enabled = true;
  advance(350);
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{107, 207, 307}));
}

TEST_F(TimerRules, EnablingAnEnabledTimerDoesNotRestartIt) {
  timer.Enabled = true;
  advance(60);
  timer.Enabled = true;
  advance(60);
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{100}));
}

TEST_F(TimerRules, DisablingAndEnablingStartsAFreshPeriod) {
  timer.Enabled = true;
  advance(60);
  timer.Enabled = false;
  timer.Enabled = true;
  advance(120);
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{160}));
}

TEST_F(TimerRules, ANewIntervalRestartsTheEnabledTimerAndTheSameOneDoesNot) {
  timer.Enabled = true;
  advance(60);
  timer.Interval = 100;  // the same value: nothing changes
  advance(50);
  ASSERT_EQ(fired, (std::vector<std::uint64_t>{100}));
  timer.Interval = 30;  // restarts from now (110)
  advance(40);
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{100, 140}));
}

TEST_F(TimerRules, IntervalZeroStopsTheCallsButLeavesItEnabled) {
  timer.Enabled = true;
  timer.Interval = 0;
  advance(1000);
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(timer.Enabled);
  timer.Interval = 100;
  advance(100);
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerRules, AFailingHandlerIsReportedAndItsTimerKeepsRunning) {
  timer.OnTimer = [this] {
    fired.push_back(window.now_ms());
    throw std::runtime_error("Cannot load the picture \"BG2.jpg\": no such file");
  };
  timer.Enabled = true;
  advance(300);
  EXPECT_EQ(fired.size(), 3u);
  ASSERT_EQ(window.alerts.size(), 3u);
  EXPECT_NE(window.alerts[0].find("BG2.jpg"), std::string::npos);
}

TEST_F(TimerRules, DueTimesAdvanceByTheIntervalSoA30msTimerKeepsItsCount) {
  timer.Interval = 30;
  timer.Enabled = true;
  // The loop wakes a little late every time, as a real one does.
  for (int i = 0; i < 2000; ++i) {
    const auto due = *timer.due();
    window.set_time(due + (i % 3));
    form.run_due_timers();
  }
  EXPECT_EQ(fired.size(), 2000u);
  EXPECT_EQ(*timer.due(), 30u * 2001);
}

TEST_F(TimerRules, ATimerFarBehindFiresOnceAndStartsAFreshPeriod) {
  timer.Enabled = true;
  window.set_time(1000);
  form.run_due_timers();
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_EQ(*timer.due(), 1100u);
}

TEST_F(TimerRules, AHandlerThatSetsItsOwnIntervalStartsTheNewPeriodFromNow) {
  timer.OnTimer = [this] {
    fired.push_back(window.now_ms());
    timer.Interval = 250;
  };
  timer.Enabled = true;
  advance(700);
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{100, 350, 600}));
}

// A timer whose calls nobody sees: the loop wakes for it at most once a second, and every
// call it owes comes, in its order, before input or another timer could see its effect.
struct UnseenTimer : TimerRules {
  bool hidden = true;
  scene::Timer other{form, "U"};
  scene::Image area{form, "Area"};
  std::vector<std::string> order;
  void SetUp() override {
    TimerRules::SetUp();
    timer.Interval = 50;
    timer.Unseen = [this] { return hidden; };
    timer.OnTimer = [this] {
      fired.push_back(window.now_ms());
      order.push_back("T" + std::to_string(timer.ticks()));
    };
    other.OnTimer = [this] { order.push_back("U"); };
    area.Left = 0, area.Top = 0, area.Width = 640, area.Height = 400;
    area.OnClick = [this] { order.push_back("click"); };
    form.finish_creation();
  }
};

TEST_F(UnseenTimer, TheLoopWakesForItOnceASecondAndItMakesUpEveryCall) {
  timer.Enabled = true;
  EXPECT_EQ(form.next_deadline(), 1050u);
  advance(999);
  EXPECT_TRUE(fired.empty());
  advance(51);  // 1050: the calls due at 50 … 1050, all 21
  EXPECT_EQ(fired.size(), 21u);
  EXPECT_EQ(*timer.due(), 1100u);
  EXPECT_EQ(form.next_deadline(), 2100u);
  advance(8950);  // to 10000: the loop last woke for it at 9450
  EXPECT_EQ(timer.ticks(), 189u);
  move(5, 5);  // input: the calls owed come first
  EXPECT_EQ(timer.ticks(), 200u);
}

TEST_F(UnseenTimer, InputAndOtherTimersComeAfterTheCallsDueBeforeThem) {
  timer.Enabled = true;
  other.Interval = 120;
  other.Enabled = true;
  advance(130);  // the other timer wakes the loop at 120
  EXPECT_EQ(order, (std::vector<std::string>{"T1", "T2", "U"}));
  order.clear();
  window.set_time(260);
  press(10, 10);
  release(10, 10);
  EXPECT_EQ(order, (std::vector<std::string>{"T3", "T4", "T5", "click"}));
  hidden = false;  // seen from now on: on time again
  EXPECT_EQ(timer.wake_at(), 300u);
}

TEST_F(UnseenTimer, AfterTheMachineStoppedForLongItStartsAFreshPeriod) {
  timer.Enabled = true;
  window.set_time(60000);
  form.run_due_timers();
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_EQ(*timer.due(), 60050u);
}

}  // namespace
