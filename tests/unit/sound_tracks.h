// What the sound tests share: the game's five tracks decoded whole, and a made-up track whose
// every sample tells its frame.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "harness.h"
#include "platform/platform.h"
#include "scene/file_lookup.h"
#include "scene/sound_loader.h"

namespace za_test {

inline const char* const kTracks[] = {"MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3",
                                      "Explosion.mp3"};

inline platform::Pcm decode_whole(const std::filesystem::path& file) {
  return scene::decode_mp3(scene::read_whole_file(file, scene::kLargestGameFile));
}

// Left and right count up from 1 and down from −1, scaled, repeating every 10000 frames.
inline std::shared_ptr<platform::Pcm> ramp(std::size_t frames, int scale = 1) {
  auto pcm = std::make_shared<platform::Pcm>();
  for (std::size_t i = 0; i < frames; ++i) {
    pcm->samples.push_back(static_cast<std::int16_t>(scale * (1 + static_cast<int>(i % 10000))));
    pcm->samples.push_back(static_cast<std::int16_t>(-scale * (1 + static_cast<int>(i % 10000))));
  }
  return pcm;
}

}  // namespace za_test
