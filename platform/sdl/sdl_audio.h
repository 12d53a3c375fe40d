// The sound device on SDL2_mixer: one mixer channel per voice, all sounding together.
// Needs an audio device (any SDL audio driver, the disk driver included); the constructor
// throws when none can be opened, and the game then runs silent.
// Limits: tracks must already be 44.1 kHz signed 16-bit stereo, as the sound loader makes them.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <array>
#include <memory>
#include <stdexcept>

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

 private:
  struct Voice {
    Mix_Chunk* chunk = nullptr;
    std::shared_ptr<const Pcm> track;  // keeps the samples alive while the chunk plays them
  };
  void release(Voice& v);
  std::array<Voice, kVoices> voices_{};
};

}  // namespace platform::sdl
