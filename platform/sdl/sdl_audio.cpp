// Opening the device and handing each of its blocks to the mixer. Playing "from position p"
// starts the voice p frames into the decoded samples.
#include "platform/sdl/sdl_audio.h"

#include <stdexcept>
#include <string>

namespace platform::sdl {

SdlAudio::SdlAudio(Listener listener) : listener_(std::move(listener)) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(SDL_GetError());
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SdlAudio::fill;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device_ == 0) {
    const std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw std::runtime_error(why);
  }
  SDL_PauseAudioDevice(device_, 0);
}

SdlAudio::~SdlAudio() {
  SDL_CloseAudioDevice(device_);  // waits for a block being filled
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::fill(void* self, Uint8* stream, int len) {
  auto* me = static_cast<SdlAudio*>(self);
  const std::span<std::int16_t> out(reinterpret_cast<std::int16_t*>(stream),
                                    static_cast<std::size_t>(len) / sizeof(std::int16_t));
  me->mixer_.mix(out, SDL_GetTicks64());  // the game's clock (the window's)
  if (me->listener_) me->listener_(out);
}

void SdlAudio::play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame, std::uint64_t due_ms) {
  mixer_.play(voice, std::move(track), from_frame, due_ms);
}

void SdlAudio::stop(int voice) { mixer_.stop(voice); }

}  // namespace platform::sdl
