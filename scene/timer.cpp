#include "scene/timer.h"

#include "scene/form.h"

namespace scene {

Timer::Timer(Form& owner, std::string name) : owner_(owner), name_(std::move(name)) { owner.adopt(*this); }

Timer::EnabledProperty& Timer::EnabledProperty::operator=(bool on) {
  if (on != value_) {
    value_ = on;
    timer_.restart();
  }
  return *this;
}

Timer::IntervalProperty& Timer::IntervalProperty::operator=(std::uint32_t ms) {
  if (ms != value_) {
    value_ = ms;
    timer_.restart();
  }
  return *this;
}

void Timer::restart() {
  if (Enabled && Interval != 0u)
    due_ = owner_.now() + Interval;
  else
    due_.reset();
}

std::optional<std::uint64_t> Timer::wake_at() const {
  if (due_ && may_wait()) return *due_ + kUnseenCallsWaitMs;
  return due_;
}

void Timer::fire() {
  if (!due_) return;
  const std::uint64_t now = owner_.now();
  // Calls that waited unseen are made up one by one; a timer held up for any other reason
  // (or a machine that stopped for far longer than they may wait) starts a fresh period.
  const bool made_up = may_wait() && now - *due_ <= 2 * kUnseenCallsWaitMs;
  *due_ += Interval;
  if (*due_ <= now && !made_up) due_ = now + Interval;
  ++ticks_;
  owner_.guarded([this] {
    if (OnTimer) OnTimer();
  });
}

}  // namespace scene
