// A sound device that opens later than the game starts playing: the first frame goes on screen
// before the real device is opened (on some sound servers that takes longer than painting it).
// Until then it keeps, for each voice, what was last started on it and when; once the device
// is handed over, every voice that would still be sounding goes on there from the frame it
// would have reached by now, so the music keeps time with its cues however long the device
// took. Stops and plays after the hand-over go straight to the device. It keeps time on the
// window's clock, the one the game's cues are due on and the device stamps its blocks with:
// tests hand over on a headless window's manual one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/mixer.h"
#include "platform/platform.h"

namespace platform {

class DeferredAudio final : public Audio {
 public:
  explicit DeferredAudio(Window& clock);

  void play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame, std::uint64_t due_ms) override;
  void stop(int voice) override;
  // The device opened: from now on it plays. Safe to call from any thread, once.
  void hand_over(std::unique_ptr<Audio> device);
  // Whether a device has been handed over yet.
  bool handed_over();

 private:
  struct Started {
    std::shared_ptr<const Pcm> track;
    std::size_t from = 0;
    std::uint64_t at_ms = 0;
  };
  Window& clock_;    // read on the thread that hands over too: its now_ms() must allow that
  std::mutex lock_;  // between the game's thread and the thread that opens the device
  std::unique_ptr<Audio> device_;
  std::array<std::optional<Started>, Mixer::kVoices> started_{};
};

}  // namespace platform
