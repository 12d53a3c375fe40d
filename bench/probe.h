// The benchmark build's probe. Zorvan_Attack_bench is the game compiled with ZA_BENCH_PROBE,
// which links this in; the shipped Zorvan_Attack has none of it and reads no setting.
// With ZA_BENCH_REPORT naming a file, the probe counts every timer's ticks and how late each
// came, the frames presented and the loop's wake-ups, the decoded sound, when the first frame
// and the first sound came out and how long the ship takes to follow the pointer, takes a
// snapshot on each SIGUSR1, and writes it all as JSON when the program ends.
// Without ZA_BENCH_REPORT every probe point passes its argument straight through.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace scene {
class Form;
class SoundLoader;
}  // namespace scene

namespace bench {

class Probe {
 public:
  Probe();
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Notes when start-up reached a named step.
  void mark(const char* step);
  platform::Window& window(platform::Window& w);
  platform::Audio& audio(platform::Audio& a);
  scene::SoundLoader& sounds(scene::SoundLoader& s);
  // Watches the form's timers and the ship; call once the form is built.
  void watch(scene::Form& form);
  // Writes the report; the form must still be alive.
  void report();

  struct State;  // defined in probe.cpp

 private:
  std::unique_ptr<State> s_;
};

}  // namespace bench
