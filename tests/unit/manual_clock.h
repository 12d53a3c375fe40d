// Letting time pass on the headless platform's manual clock, for the bare toolkit and the game.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/headless/headless_window.h"
#include "scene/form.h"

namespace za_test {

// Lets `ms` milliseconds pass, firing every timer of `form` at its due time; `deliver` hands
// the window's pending events to the form before, between and after the timers, as the
// event loop does.
template <class Deliver>
void advance_clock(platform::headless::HeadlessWindow& window, scene::Form& form, std::uint64_t ms, Deliver deliver) {
  const std::uint64_t target = window.now_ms() + ms;
  deliver();
  for (;;) {
    const auto next = form.next_deadline();
    if (!next || *next > target) break;
    window.set_time(std::max(*next, window.now_ms()));
    form.run_due_timers();
    deliver();
  }
  window.set_time(target);
  deliver();
}

}  // namespace za_test
