// The order the loop fires timers in when it wakes: the order they fell due, a faster timer
// before a slower one due at the same moment, each late one once (no burst), and a timer a
// handler stops before its turn not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace {

struct Plan {
  std::string name;
  std::uint32_t interval;
  std::uint64_t enabled_at;
  std::string stops = {};  // the timer its handler disables
};

struct Case {
  const char* what;
  std::vector<Plan> timers;  // in creation order, enabled in the order of enabled_at
  std::uint64_t wake;        // when the loop wakes, late for all of them
  std::vector<std::string> order;
  std::vector<std::uint64_t> due_after;  // each timer's next due time, in creation order
};

TEST(TimerSchedule, ALateWakeFiresTheDueTimersInTheOrderTheyFellDueEachOnce) {
  const Case cases[] = {
      {"created slowest first", {{"A", 50, 0}, {"B", 30, 0}, {"C", 20, 0}}, 60, {"C", "B", "A"}, {100, 90, 80}},
      {"due together, the faster first", {{"Slow", 100, 0}, {"Fast", 40, 60}}, 100, {"Fast", "Slow"}, {200, 140}},
      {"one due again within the wake, after the others",
       {{"Quick", 10, 0}, {"Other", 30, 5}},
       35,
       {"Quick", "Other"},
       {45, 65}},
      {"a handler stops a timer before its turn",
       {{"First", 20, 0, "Second"}, {"Second", 30, 0}},
       40,
       {"First"},
       {60, 0}},
      {"a handler stops one that already fired",
       {{"First", 20, 0}, {"Second", 30, 0, "First"}},
       40,
       {"First", "Second"},
       {0, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    za_test::Toolkit kit;
    std::deque<scene::Timer> timers;
    std::vector<std::string> order;
    for (const Plan& p : c.timers) {
      scene::Timer& t = timers.emplace_back(kit.form, p.name);
      t.Interval = p.interval;
      t.OnTimer = [&order, &kit, p] {
        order.push_back(p.name);
        if (!p.stops.empty()) kit.form.find_timer(p.stops)->Enabled = false;
      };
    }
    std::vector<const Plan*> by_start;
    for (const Plan& p : c.timers) by_start.push_back(&p);
    std::stable_sort(by_start.begin(), by_start.end(),
                     [](const Plan* a, const Plan* b) { return a->enabled_at < b->enabled_at; });
    for (const Plan* p : by_start) {
      kit.window.set_time(p->enabled_at);
      kit.form.find_timer(p->name)->Enabled = true;
    }
    kit.window.set_time(c.wake);
    kit.form.run_due_timers();
    EXPECT_EQ(order, c.order);
    std::vector<std::uint64_t> due_after;
    for (const scene::Timer& t : timers) due_after.push_back(t.due().value_or(0));
    EXPECT_EQ(due_after, c.due_after);
  }
}

}  // namespace
