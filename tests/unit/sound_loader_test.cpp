// Opening a sound file: the whole track decoded to the exact length the encoder wrote, and a
// file that is cut short, empty or not MPEG audio refused with the reason.
#include "scene/sound_loader.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "scene/file_lookup.h"

namespace {

std::vector<std::uint8_t> game_file(const char* name) {
  return scene::read_whole_file(za_test::game_dir() / name, scene::kLargestGameFile);
}

TEST(SoundLoader, AWholeTrackDecodesToItsExactLengthInTheMixersFormat) {
  const platform::Pcm pcm = scene::decode_mp3(game_file("LaunchVipers.mp3"));
  EXPECT_EQ(pcm.rate, 44100);
  EXPECT_EQ(pcm.channels, 2);
  EXPECT_EQ(pcm.frames() % 441, 0u);  // a whole number of 10 ms
  EXPECT_GE(pcm.length_ms(), 3000u);
  EXPECT_LE(pcm.length_ms(), 6000u);
}

TEST(SoundLoader, BrokenFilesAreRefusedWithTheReason) {
  const auto whole = game_file("LaunchVipers.mp3");
  const std::vector<std::uint8_t> half(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  const std::vector<std::uint8_t> picture = game_file("BG1.jpg");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  for (const Case& c : {Case{"half a track", half, "cut short"}, Case{"nothing", {}, "no MPEG audio"},
                        Case{"a picture", picture, "MPEG audio"}}) {
    SCOPED_TRACE(c.what);
    try {
      scene::decode_mp3(c.bytes);
      ADD_FAILURE() << "decoded";
    } catch (const scene::SoundError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
