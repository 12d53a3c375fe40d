// Turning a sound file into samples. A loader hands back each track with its length known to
// the millisecond; the program's own loader (scene/background_sounds.h) measures the track at
// once and decodes it behind the window, Mp3Loader decodes it whole before it returns.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>

#include "platform/platform.h"

namespace scene {

class SoundError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SoundLoader {
 public:
  virtual ~SoundLoader() = default;
  // Throws SoundError (or std::runtime_error) saying what is wrong with the file.
  virtual std::shared_ptr<const platform::Pcm> load(const std::filesystem::path& file) = 0;
  // The files load() will soon be asked for: a loader may start on them now. What goes wrong
  // with one is said when it is loaded, as if it had not been expected.
  virtual void expect(std::span<const std::filesystem::path> /*files*/) {}
};

// MPEG audio through libmpg123, honouring the encoder's gapless tag, converted to 44.1 kHz
// signed 16-bit stereo for the mixer, decoded whole.
class Mp3Loader final : public SoundLoader {
 public:
  std::shared_ptr<const platform::Pcm> load(const std::filesystem::path& file) override;
};

// Decodes MPEG audio held in memory. Throws SoundError, also for a track longer than
// kLongestTrackSeconds (scene/mp3_decoder.h).
platform::Pcm decode_mp3(std::span<const std::uint8_t> bytes);

}  // namespace scene
