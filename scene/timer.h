// The timer element. Its rules are the game's clockwork:
//  - an enabled timer with a non-zero interval calls OnTimer every Interval ms;
//  - setting Enabled or Interval to the value it already has changes nothing;
//  - enabling starts a fresh period, and a new Interval restarts the period of an enabled timer;
//  - an Interval of 0 stops the calls and leaves Enabled as it is;
//  - due times advance by the interval, so periods do not drift; a timer that fell more than
//    a period behind fires once and starts a fresh period;
//  - a timer may say when its calls change nothing anyone can see (`Unseen`: it turns a
//    hidden sprite, say). Then the loop need not wake for each call: the calls it owes are
//    made up later, every one and in order, before the form handles any input, whenever
//    other timers fire, and at least once a second. Anything that could see their effect
//    runs after them, so the game goes exactly as if they had come on time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace scene {

class Form;

class Timer {
 public:
  Timer(Form& owner, std::string name);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  class EnabledProperty {
   public:
    EnabledProperty& operator=(bool on);
    operator bool() const { return value_; }

   private:
    friend class Timer;
    explicit EnabledProperty(Timer& t) : timer_(t) {}
    Timer& timer_;
    bool value_ = false;
  };

  class IntervalProperty {
   public:
    IntervalProperty& operator=(std::uint32_t ms);
    operator std::uint32_t() const { return value_; }

   private:
    friend class Timer;
    explicit IntervalProperty(Timer& t) : timer_(t) {}
    Timer& timer_;
    std::uint32_t value_ = 1000;
  };

  EnabledProperty Enabled{*this};
  IntervalProperty Interval{*this};
  std::int32_t Tag = 0;
  std::function<void()> OnTimer;
  std::function<bool()> Unseen;

  const std::string& Name() const { return name_; }

  // When the timer fires next, if it will.
  std::optional<std::uint64_t> due() const { return due_; }
  // Whether its calls may wait for now (Unseen says so).
  bool may_wait() const { return Unseen && Unseen(); }
  // The longest its calls wait while unseen; the loop wakes for them by then.
  static constexpr std::uint64_t kUnseenCallsWaitMs = 1000;
  // When the loop must wake for it next: its due time, or later while its calls may wait.
  std::optional<std::uint64_t> wake_at() const;
  // Called by the form at the due time: schedules the next period, then runs OnTimer.
  void fire();
  // Counts every call of OnTimer since the window was created.
  std::uint64_t ticks() const { return ticks_; }

 private:
  void restart();

  Form& owner_;
  std::string name_;
  std::optional<std::uint64_t> due_;
  std::uint64_t ticks_ = 0;
};

}  // namespace scene
