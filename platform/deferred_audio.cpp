/*
 * One lock covers the recorded starts and the device pointer, so a play or stop either changes the
 * records before hand_over replays them or goes to the device afterwards.
 */
#include "platform/deferred_audio.h"

#include <algorithm>
#include <utility>

namespace platform {

DeferredAudio::DeferredAudio(Window& clock) : clock_(clock) {}

void DeferredAudio::play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame, std::uint64_t due_ms) {
  const std::lock_guard hold(lock_);
  if (device_) {
    device_->play(voice, std::move(track), from_frame, due_ms);
    return;
  }
  if (voice < 0 || voice >= Mixer::kVoices) return;
  // A late cue keeps its due time, so its lateness counts as already played; one due later counts
  // from now.
  started_[static_cast<std::size_t>(voice)] = Started{std::move(track), from_frame, std::min(due_ms, clock_.now_ms())};
}

void DeferredAudio::stop(int voice) {
  const std::lock_guard hold(lock_);
  if (device_) {
    device_->stop(voice);
    return;
  }
  if (voice < 0 || voice >= Mixer::kVoices) return;
  started_[static_cast<std::size_t>(voice)].reset();
}

void DeferredAudio::hand_over(std::unique_ptr<Audio> device) {
  const std::lock_guard hold(lock_);
  if (device_ || !device) return;
  const std::uint64_t now = clock_.now_ms();
  for (std::size_t voice = 0; voice < started_.size(); ++voice) {
    auto& s = started_[voice];
    if (!s || !s->track) continue;
    const std::uint64_t waited_ms = now > s->at_ms ? now - s->at_ms : 0;
    // From frame 1000, 500 ms at 44100 Hz gives 1000 + 22050 = 23050.
    const std::size_t at =
        s->from + static_cast<std::size_t>(waited_ms * static_cast<std::uint64_t>(s->track->rate) / 1000);
    // The start frame already includes the wait, so an earlier due time than now would count it
    // twice.
    if (at < s->track->frames()) device->play(static_cast<int>(voice), std::move(s->track), at, now);
    s.reset();
  }
  device_ = std::move(device);
}

bool DeferredAudio::handed_over() {
  const std::lock_guard hold(lock_);
  return device_ != nullptr;
}

}  // namespace platform
