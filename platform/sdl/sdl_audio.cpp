// SDL2_mixer voices over decoded tracks: playing "from position p" is a chunk that starts
// p frames into the decoded samples.
#include "platform/sdl/sdl_audio.h"

#include <string>

namespace platform::sdl {

SdlAudio::SdlAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(SDL_GetError());
  if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
    const std::string why = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw std::runtime_error(why);
  }
  Mix_AllocateChannels(kVoices);
}

SdlAudio::~SdlAudio() {
  Mix_HaltChannel(-1);
  for (Voice& v : voices_) release(v);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::release(Voice& v) {
  if (v.chunk != nullptr) Mix_FreeChunk(v.chunk);
  v.chunk = nullptr;
  v.track.reset();
}

void SdlAudio::play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame) {
  if (voice < 0 || voice >= kVoices || !track) return;
  Mix_HaltChannel(voice);
  Voice& v = voices_[static_cast<std::size_t>(voice)];
  release(v);
  const std::size_t frames = track->frames();
  if (from_frame >= frames) return;
  const std::size_t channels = static_cast<std::size_t>(track->channels);
  auto* start = reinterpret_cast<Uint8*>(const_cast<std::int16_t*>(track->samples.data() + from_frame * channels));
  const auto bytes = static_cast<Uint32>((frames - from_frame) * channels * sizeof(std::int16_t));
  v.chunk = Mix_QuickLoad_RAW(start, bytes);
  if (v.chunk == nullptr) return;
  v.track = std::move(track);
  Mix_PlayChannel(voice, v.chunk, 0);
}

void SdlAudio::stop(int voice) {
  if (voice < 0 || voice >= kVoices) return;
  Mix_HaltChannel(voice);
  release(voices_[static_cast<std::size_t>(voice)]);
}

}  // namespace platform::sdl
