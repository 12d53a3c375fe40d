#include "scene/timer_schedule.h"

#include "scene/timer.h"

namespace scene {

Timer* TimerSchedule::find(const std::string& name) const {
  for (Timer* t : timers_)
    if (t->Name() == name) return t;
  return nullptr;
}

std::optional<std::uint64_t> TimerSchedule::next_wake() const {
  std::optional<std::uint64_t> next;
  for (const Timer* t : timers_) {
    const auto at = t->wake_at();
    if (at && (!next || *at < *next)) next = at;
  }
  return next;
}

// Of timers due at the same moment the faster one runs first, so the last score tick of a
// level still pays at that level before the level tick.
Timer* TimerSchedule::first_due(std::uint64_t now, bool only_unseen) const {
  auto sooner = [](const Timer* a, const Timer* b) {
    if (*a->due() != *b->due()) return *a->due() < *b->due();
    return static_cast<std::uint32_t>(a->Interval) < static_cast<std::uint32_t>(b->Interval);
  };
  Timer* first = nullptr;
  for (Timer* t : timers_)
    if (t->due() && *t->due() <= now && (!only_unseen || t->may_wait()) && (first == nullptr || sooner(t, first)))
      first = t;
  return first;
}

void TimerSchedule::run_due(std::uint64_t now, bool only_unseen) {
  while (Timer* t = first_due(now, only_unseen)) t->fire();
}

}  // namespace scene
