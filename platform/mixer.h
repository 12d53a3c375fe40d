// The game's own mixer: eight voices, each playing one track from its own position, summed
// and kept under a ceiling of −1 dBFS by a peak limiter. The limiter acts only where the sum
// would pass the ceiling, so a track that stays under it on its own comes out sample for sample
// as it was written; where sounds overlap it turns the whole mix down at once and lets it back
// up over a tenth of a second, so the output never clips.
// A voice that starts anywhere but at its track's beginning fades in, and one that is stopped
// or replaced while it sounds fades out, each over kRampFrames, so no cut leaves a step in the
// wave; only the level ramps, and a voice started at frame p still sounds frame p + n n frames
// later. A voice that starts at 0 or runs to its track's end is left as written.
// A voice reads only the frames of its track that may be played now (Pcm::read: written so far,
// or decoded in a streamed track's chunks) and sounds silence past them, keeping its time; a
// voice on a streamed track tells the stream where it reads, so it decodes ahead of it. Plain
// C++ with no device behind it: the sound device calls mix() from its own thread, and tests
// call it directly.
// Limits: tracks must already be 44.1 kHz signed 16-bit stereo, as the sound loader makes them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace platform {

class Mixer {
 public:
  static constexpr int kVoices = 8;
  // −1 dBFS: 32767 × 10^(−1/20), rounded down.
  static constexpr int kCeiling = 29203;
  // 3 ms at 44.1 kHz: long enough that a cut mid-wave makes no click, short enough to keep
  // the start of a note.
  static constexpr std::uint32_t kRampFrames = 132;

  // Starts `track` on `voice` from `from_frame`, replacing whatever that voice played, with the
  // next block. A start due at `due_ms` on the clock the blocks are stamped with passes over the
  // frames of the blocks mixed since the first one stamped after it (the cue came late), so from
  // the next block on the voice sounds sample for sample as if it had come on time (a start from
  // the track's beginning unfaded, as ever).
  void play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame,
            std::optional<std::uint64_t> due_ms = std::nullopt);
  void stop(int voice);
  // Writes the next out.size() / 2 stereo frames of all voices together into `out`; stamped
  // with when the device asked for them, or not.
  void mix(std::span<std::int16_t> out);
  void mix(std::span<std::int16_t> out, std::uint64_t at_ms);

 private:
  struct Voice {
    std::shared_ptr<const Pcm> track;      // keeps the samples alive while the voice plays them
    std::size_t at = 0;                    // the next frame to sound
    std::uint32_t faded_in = kRampFrames;  // frames of its fade-in sounded so far
  };
  // A voice stopped or replaced mid-track, sounding on while it fades out.
  struct Tail {
    std::shared_ptr<const Pcm> track;  // let go by the game's thread once the tail is silent
    std::size_t at = 0;
    double from = 0.0;       // the voice's level when it was cut
    std::uint32_t left = 0;  // frames of the fade-out still to sound; 0 when silent
  };
  void replace(int voice, Voice v, std::optional<std::uint64_t> due_ms = std::nullopt);
  // The frames mixed in the blocks stamped after `due_ms` that are remembered.
  std::size_t mixed_since(std::uint64_t due_ms) const;
  // Adds the next `frames` of a voice and of a fading tail to sum_; whether they sounded.
  bool sound(Voice& v, std::size_t frames);
  bool sound(Tail& t, std::size_t frames);
  void limit(std::span<std::int16_t> out);

  std::mutex voices_lock_;  // between the game and the mixing thread
  std::array<Voice, kVoices> voices_{};
  std::array<Tail, 2 * kVoices> tails_{};
  // The last blocks mixed: when each was asked for and its first frame.
  struct Block {
    std::uint64_t at_ms = 0;
    std::uint64_t first_frame = 0;
  };
  std::array<Block, 64> blocks_{};  // a second and a half of 1024-frame blocks
  std::size_t blocks_kept_ = 0;
  std::uint64_t frames_mixed_ = 0;
  // Used by the mixing thread alone.
  std::vector<std::int32_t> sum_;
  double gain_ = 1.0;
};

}  // namespace platform
