// Measuring tools shared by the game's probe and the SDL2 floor program: a steady clock in
// nanoseconds, histograms, pointer arrival times taken from the X server's own event stamps,
// the first audible sample the mixer hands to the sound device, snapshots on SIGUSR1 and a
// small JSON writer. Nothing here changes what the measured program does.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: the clock the driver, SDL_GetTicks and Xvfb's event stamps share.
std::int64_t mono_ns();

// Peak resident memory of this process (VmHWM), in KiB.
long peak_rss_kib();

// Durations in 0.1 ms buckets up to 200 ms, with an overflow bucket and the exact maximum.
class Histogram {
 public:
  void add_ns(std::int64_t ns);
  std::uint64_t count() const { return count_; }
  std::string json() const;

 private:
  static constexpr int kBuckets = 2000;
  std::array<std::uint32_t, kBuckets + 1> buckets_{};
  std::uint64_t count_ = 0;
  double sum_ms_ = 0;
  std::int64_t max_ns_ = 0;
};

// A hand-written JSON object, enough for the reports.
class Json {
 public:
  Json& num(const std::string& key, double v);
  Json& num(const std::string& key, std::int64_t v);
  Json& boolean(const std::string& key, bool v);
  Json& raw(const std::string& key, const std::string& json);
  std::string str() const { return "{" + body_ + "}"; }

 private:
  void key(const std::string& k);
  std::string body_;
};

// How long the program takes to show the pointer where the player put it: from the moment the
// X server stamped a motion event to the end of the present whose frame follows it.
class PointerLatency {
 public:
  // Installs an SDL event filter that notes each motion's X stamp and pump time; the window
  // system events it asks SDL for are dropped before they reach the queue.
  void install();
  // The loop took a motion at (x, y) from the queue.
  void taken(int x, int y);
  // A frame finished presenting; `shown` is the pointer position it follows, if one is on show.
  void presented(std::optional<std::array<int, 2>> shown, std::int64_t end_ns);
  // The figures since the last call, as JSON; starts a fresh count.
  std::string take_json();

 private:
  struct Arrival {
    int x, y;
    std::int64_t stamp_ns;  // X server stamp (ms resolution) or, without one, the pump time
    std::int64_t pump_ns;
  };
  static int filter(void* self, SDL_Event* e);
  void note_stamp(const Arrival& a);

  std::deque<Arrival> arrived_;
  std::vector<Arrival> pending_;  // taken, not yet on screen
  std::optional<std::array<int, 2>> on_screen_;
  std::deque<std::int64_t> recent_presents_;  // end times of the last few presents
  std::int64_t pending_x_stamp_ms_ = -1;
  Histogram latency_;
  std::array<std::uint64_t, 4> frames_late_{};  // 0, 1, 2, 3 or more presents in between
  std::uint64_t not_followed_ = 0;
  std::uint64_t stamped_ = 0;
  std::int64_t stamp_to_pump_max_ns_ = 0;
};

// Looks at a block of 44.1 kHz stereo samples on its way to the sound device for the first
// sample louder than -66 dBFS; call from the device's callback with every block.
void hear(std::span<const std::int16_t> block);
// When that sample reached the sound device (CLOCK_MONOTONIC ns), or 0 if none yet.
std::int64_t first_sound_ns();

// SIGUSR1 from the driver asks for a snapshot: the loop takes it at its next turn, keeps it for
// the report (each snapshot's pointer figures cover the time since the one before) and leaves
// it in <report>.live. SIGUSR2 asks only for <report>.live, with nothing kept or restarted.
void install_snapshot_signal();
bool snapshot_requested();
bool peek_requested();
// How many SIGUSR1 and SIGUSR2 have arrived so far (close signals make one snapshot).
std::int64_t snapshot_signals();
std::int64_t peek_signals();

// The report file named by the environment variable ZA_BENCH_REPORT, or empty.
std::string report_path();
void write_file(const std::string& path, const std::string& text);

}  // namespace bench
