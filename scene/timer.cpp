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

void Timer::fire() {
  if (!due_) return;
  const std::uint64_t now = owner_.now();
  *due_ += Interval;
  if (*due_ <= now) due_ = now + Interval;
  ++ticks_;
  owner_.guarded([this] {
    if (OnTimer) OnTimer();
  });
}

}  // namespace scene
