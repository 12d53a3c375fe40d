// What the sound tests share: the game's five tracks decoded whole, and a made-up track whose
// every sample tells its frame.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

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

// Every sample of frames [from, to) of a track as a voice reads it, in blocks of `block` frames:
// it tells a streamed track where it reads and lets `wait` decode, then takes what is there
// (a block cut short is a fault). Also checks at each block that a stream holds no more than
// it says it holds at most.
template <class Wait>
std::vector<std::int16_t> read_as_a_voice(const platform::Pcm& track, std::size_t from, std::size_t to,
                                          std::size_t block, Wait wait) {
  std::vector<std::int16_t> out;
  for (std::size_t at = from; at < to; at += block) {
    const std::size_t n = std::min(block, to - at);
    if (track.stream) track.stream->reading(at);
    wait();
    const std::size_t got =
        track.read(at, n, [&](const std::int16_t* s, std::size_t k) { out.insert(out.end(), s, s + 2 * k); });
    if (got != n) {
      ADD_FAILURE() << "frames " << at + got << " to " << at + n << " were not there";
      out.resize(out.size() + 2 * (n - got));
    }
    if (track.stream) {
      EXPECT_LE(track.stream->held_bytes(), track.stream->most_bytes());
    }
  }
  return out;
}

}  // namespace za_test
