// MP3 output through LAME, with the tag frame that tells decoders the exact length.
#pragma once

#include <filesystem>

#include "assets/music/synth.h"

namespace za::music {

// Writes 44.1 kHz stereo MPEG-1 Layer III. Throws std::runtime_error on failure; the file
// appears only complete (written beside it, then renamed).
void write_mp3(const Stereo& audio, const std::filesystem::path& file);

}  // namespace za::music
