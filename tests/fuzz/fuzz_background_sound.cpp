// libFuzzer target for the program's own way of opening a sound file: the bytes are written to
// a file, measured while "the window is built" and then decoded behind it on the loader's
// thread. Any bytes must either be refused with an error at once, or give a track of whole
// 44.1 kHz stereo frames, no longer than a game track can be, that ends up written whole (or,
// streamed, can be read through chunk by chunk).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "scene/background_sounds.h"
#include "scene/mp3_decoder.h"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("za-fuzz-sound-" + std::to_string(::getpid()) + ".mp3");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static scene::BackgroundSounds sounds;  // one decoding thread for the whole run
  {
    std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const auto pcm = sounds.load(scratch());
    sounds.wait_until_decoded();
    if (!pcm || pcm->rate != 44100 || pcm->channels != 2 || pcm->samples.size() % 2 != 0 || pcm->frames() == 0)
      __builtin_trap();
    if (pcm->frames() > std::size_t{44100} * scene::kLongestTrackSeconds) __builtin_trap();
    if (pcm->frames_ready() != pcm->frames()) __builtin_trap();
    if (pcm->stream) {  // a long one is streamed: read it through as a voice would
      const std::size_t step = pcm->stream->chunk_frames();
      for (std::size_t at = 0; at < pcm->frames(); at += step) {
        pcm->stream->reading(at);
        sounds.wait_until_decoded();
        std::size_t got = 0;
        pcm->read(at, step, [&](const std::int16_t*, std::size_t n) { got += n; });
        if (got != std::min(step, pcm->frames() - at)) __builtin_trap();
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
