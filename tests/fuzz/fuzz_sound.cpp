// libFuzzer target for opening a sound file: any bytes must either decode into whole
// 44.1 kHz stereo frames or end in a SoundError.
#include <cstddef>
#include <cstdint>
#include <span>

#include "scene/sound_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const platform::Pcm pcm = scene::decode_mp3(std::span<const std::uint8_t>(data, size));
    if (pcm.rate != 44100 || pcm.channels != 2 || pcm.samples.size() % 2 != 0 || pcm.frames() == 0) __builtin_trap();
  } catch (const scene::SoundError&) {
  }
  return 0;
}
