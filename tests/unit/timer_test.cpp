// The timer rules the game's clockwork depends on.
#include <gtest/gtest.h>

#include <stdexcept>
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

}  // namespace
