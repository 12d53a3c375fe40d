// The benchmark build's probe. Zorvan_Attack_bench is the game's own body (app::run) with this
// as its onlooker; the shipped Zorvan_Attack has none of it and reads no setting.
// With ZA_BENCH_REPORT naming a file, the probe counts every timer's ticks and how late each
// came, the frames presented and the loop's wake-ups, the decoded sound, when the first frame
// and the first sound came out and how long the ship takes to follow the pointer, takes a
// snapshot on each SIGUSR1, and writes it all as JSON when the program ends.
// Without ZA_BENCH_REPORT every probe point passes its argument straight through.
#pragma once

#include <memory>

#include "app/program.h"
#include "platform/platform.h"

namespace bench {

class Probe final : public app::Onlooker {
 public:
  Probe();
  ~Probe() override;
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Notes when start-up reached a named step.
  void reached(const char* step) override;
  // Looks for the first sound in what goes to the device.
  std::function<void(std::span<const std::int16_t>)> listener() override;
  platform::Window& window(platform::Window& w) override;
  platform::Audio& audio(platform::Audio& a) override;
  scene::SoundLoader& sounds(scene::SoundLoader& s) override;
  // Watches the form's timers and the ship.
  void built(scene::Form& form) override;
  // Writes the report.
  void ended(scene::Form& form) override;

  struct State;  // defined in probe.cpp

 private:
  std::unique_ptr<State> s_;
};

}  // namespace bench
