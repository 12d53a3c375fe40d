// The synthesiser: one voice per note (oscillators or drum body/noise, envelopes, filter),
// the echo and the room, and the renderer that lays a score's events onto a timeline —
// straight for one-shot tracks, wrapped round for the part of a track that repeats.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/music/score.h"

namespace za::music {

constexpr int kSampleRate = 44100;
// Tracks are a whole number of 10 ms blocks, so the game's millisecond positions land on samples.
constexpr long kBlock = kSampleRate / 100;

struct Stereo {
  std::vector<float> l, r;
  Stereo() = default;
  explicit Stereo(size_t n) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

// Small, fixed-seed generator so every build hears the same noise.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double bipolar() { return 2.0 * uniform() - 1.0; }

 private:
  uint64_t state_;
};

// The dry sound of one note, starting at its first sample.
Stereo render_voice(const Instrument& in, const Event& ev, double seconds_per_beat, uint64_t seed);

struct Rendered {
  Stereo audio;
  long loop_start = -1;  // sample the repeat starts from; -1 for a one-shot track
};

// Lays out the whole track, effects included, before levels are set. Throws ScoreError when the
// arrangement cannot give whole 10 ms lengths.
Rendered render_score(const Score& score);

}  // namespace za::music
