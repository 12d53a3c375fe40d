// za_pcm_dump: writes a sound file as the game hears it (decoded by the game's own loader,
// 44.1 kHz signed 16-bit stereo raw) so the end-to-end tests can find it in a recording.
#include <cstdio>
#include <exception>

#include "scene/sound_loader.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: za_pcm_dump SOUND.mp3 OUT.raw\n");
    return 2;
  }
  try {
    scene::Mp3Loader loader;
    const auto pcm = loader.load(argv[1]);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
      std::perror(argv[2]);
      return 1;
    }
    const std::size_t n = std::fwrite(pcm->samples.data(), sizeof(pcm->samples[0]), pcm->samples.size(), out);
    if (std::fclose(out) != 0 || n != pcm->samples.size()) {
      std::fprintf(stderr, "%s: cannot write\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
