// The sound device on SDL's own audio API: SDL calls back for every block the device needs,
// and the game's mixer (platform/mixer.h) fills it with its eight voices. Needs an audio
// device (any SDL audio driver, the disk driver included); the constructor throws when none can
// be opened, and the game then runs silent.
// The device is opened for 44.1 kHz signed 16-bit stereo, the tracks' own format; SDL converts
// if the hardware wants another.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/mixer.h"
#include "platform/platform.h"

namespace platform::sdl {

class SdlAudio final : public Audio {
 public:
  // Shown every block on its way to the device, on SDL's audio thread (a benchmark listens).
  using Listener = std::function<void(std::span<const std::int16_t>)>;

  explicit SdlAudio(Listener listener = {});  // throws std::runtime_error when no device opens
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  void play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame, std::uint64_t due_ms) override;
  void stop(int voice) override;

 private:
  static void fill(void* self, Uint8* stream, int len);

  Mixer mixer_;
  Listener listener_;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace platform::sdl
