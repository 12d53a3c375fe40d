// The sound device on SDL2_mixer: eight voices, all sounding together, mixed by our own hook
// into SDL_mixer's output (the same sum SDL_mixer makes of channels at full volume). A track
// may still be being decoded while it plays: a voice reads only the frames already written.
// Needs an audio device (any SDL audio driver, the disk driver included); the constructor
// throws when none can be opened, and the game then runs silent.
// Limits: tracks must already be 44.1 kHz signed 16-bit stereo, as the sound loader makes them.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform::sdl {

class SdlAudio final : public Audio {
 public:
  static constexpr int kVoices = 8;
  SdlAudio();  // throws std::runtime_error when no device opens
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  void play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame) override;
  void stop(int voice) override;

  // `track` is still being written front to back; its first `*written` frames are final. Frames
  // a voice reaches before they are written sound as silence, so a track never runs late.
  void follow(const std::shared_ptr<const Pcm>& track, std::shared_ptr<const std::atomic<std::size_t>> written);

 private:
  struct Voice {
    std::shared_ptr<const Pcm> track;  // keeps the samples alive while the voice plays them
    std::shared_ptr<const std::atomic<std::size_t>> written;  // null: the whole track is there
    std::size_t at = 0;                                       // the next frame to sound
  };
  static void mix(void* self, Uint8* stream, int len);
  void replace(int voice, Voice v);

  std::mutex voices_lock_;  // between the game and the mixing thread
  std::array<Voice, kVoices> voices_{};
  std::vector<std::pair<std::weak_ptr<const Pcm>, std::shared_ptr<const std::atomic<std::size_t>>>> being_written_;
};

}  // namespace platform::sdl
