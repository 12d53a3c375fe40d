// The game's own mixer: eight voices, each playing one track from its own position, summed
// and kept under a ceiling of −1 dBFS by a peak limiter. The limiter acts only where the sum
// would pass the ceiling, so a track that stays under it on its own comes out sample for sample
// as it was written; where sounds overlap it turns the whole mix down at once and lets it back
// up over a tenth of a second, so the output never clips.
// A voice reads only the frames of its track that are written so far (Pcm::frames_ready) and
// sounds silence past them, keeping its time. Plain C++ with no device behind it: the sound
// device calls mix() from its own thread, and tests call it directly.
// Limits: tracks must already be 44.1 kHz signed 16-bit stereo, as the sound loader makes them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace platform {

class Mixer {
 public:
  static constexpr int kVoices = 8;
  // −1 dBFS: 32767 × 10^(−1/20), rounded down.
  static constexpr int kCeiling = 29203;

  // Starts `track` on `voice` from `from_frame`, replacing whatever that voice played.
  void play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame);
  void stop(int voice);
  // Writes the next out.size() / 2 stereo frames of all voices together into `out`.
  void mix(std::span<std::int16_t> out);

 private:
  struct Voice {
    std::shared_ptr<const Pcm> track;  // keeps the samples alive while the voice plays them
    std::size_t at = 0;                // the next frame to sound
  };
  void replace(int voice, Voice v);
  void limit(std::span<std::int16_t> out);

  std::mutex voices_lock_;  // between the game and the mixing thread
  std::array<Voice, kVoices> voices_{};
  // Used by the mixing thread alone.
  std::vector<std::int32_t> sum_;
  double gain_ = 1.0;
};

}  // namespace platform
