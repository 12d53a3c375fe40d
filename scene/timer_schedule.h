// The form's timers and when they fire: in the order they fell due, each one by its own rules
// (timer.h), with the calls of unseen timers made up before anything could see them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scene {

class Timer;

class TimerSchedule {
 public:
  void adopt(Timer& t) { timers_.push_back(&t); }
  const std::vector<Timer*>& timers() const { return timers_; }
  Timer* find(const std::string& name) const;

  // When the loop must wake next for a timer, if it must.
  std::optional<std::uint64_t> next_wake() const;
  // Fires every timer due by `now`, in the order they fell due (all of them, or only those
  // whose calls were waiting unseen).
  void run_due(std::uint64_t now, bool only_unseen);

 private:
  Timer* first_due(std::uint64_t now, bool only_unseen) const;

  std::vector<Timer*> timers_;
};

}  // namespace scene
