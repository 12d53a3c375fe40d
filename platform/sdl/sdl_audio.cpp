// SDL2_mixer opens the device and calls our hook for every block it sends there; each voice
// adds its track from its own position, exactly as a mixer channel at full volume would.
// Playing "from position p" starts the voice p frames into the decoded samples.
#include "platform/sdl/sdl_audio.h"

#include <algorithm>
#include <string>

namespace platform::sdl {

namespace {

constexpr std::size_t kBytesPerFrame = 2 * sizeof(std::int16_t);

}  // namespace

SdlAudio::SdlAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(SDL_GetError());
  if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
    const std::string why = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw std::runtime_error(why);
  }
  Mix_HookMusic(&SdlAudio::mix, this);
}

SdlAudio::~SdlAudio() {
  Mix_HookMusic(nullptr, nullptr);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::mix(void* self, Uint8* stream, int len) {
  auto* me = static_cast<SdlAudio*>(self);
  const std::size_t frames = static_cast<std::size_t>(len) / kBytesPerFrame;
  const std::lock_guard hold(me->voices_lock_);
  for (Voice& v : me->voices_) {
    if (!v.track) continue;
    const std::size_t total = v.track->frames();
    const std::size_t ready = v.written ? std::min(total, v.written->load(std::memory_order_acquire)) : total;
    if (v.at < ready) {
      const std::size_t n = std::min(frames, ready - v.at);
      const auto* from = reinterpret_cast<const Uint8*>(v.track->samples.data() + v.at * 2);
      SDL_MixAudioFormat(stream, from, AUDIO_S16SYS, static_cast<Uint32>(n * kBytesPerFrame), SDL_MIX_MAXVOLUME);
    }
    v.at += frames;
    if (v.at >= total) v.at = total;  // finished; the track is let go by the next play or stop
  }
}

void SdlAudio::replace(int voice, Voice v) {
  {
    const std::lock_guard hold(voices_lock_);
    std::swap(voices_[static_cast<std::size_t>(voice)], v);
  }
  // `v` now holds the old track, freed (if this was its last user) outside the mixing lock.
}

void SdlAudio::play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame) {
  if (voice < 0 || voice >= kVoices || !track) return;
  if (from_frame >= track->frames()) {
    replace(voice, {});
    return;
  }
  std::shared_ptr<const std::atomic<std::size_t>> written;
  for (const auto& [t, w] : being_written_)
    if (t.lock() == track) written = w;
  replace(voice, {std::move(track), std::move(written), from_frame});
}

void SdlAudio::stop(int voice) {
  if (voice < 0 || voice >= kVoices) return;
  replace(voice, {});
}

void SdlAudio::follow(const std::shared_ptr<const Pcm>& track, std::shared_ptr<const std::atomic<std::size_t>> written) {
  std::erase_if(being_written_, [](const auto& entry) { return entry.first.expired(); });
  being_written_.emplace_back(track, std::move(written));
}

}  // namespace platform::sdl
