// The real sound device: the disk driver writes what it plays, in real time, and it must sound
// a track from where it was started, also one still being decoded.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/mixer.h"
#include "platform/sdl/sdl_audio.h"
#include "scene/background_sounds.h"
#include "sound_tracks.h"

namespace {

using za_test::decode_whole;
using za_test::ramp;

class SoundDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::filesystem::temp_directory_path() / ("za-device-" + std::to_string(::getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
    ASSERT_EQ(SDL_Init(0), 0);
  }
  void TearDown() override {
    SDL_Quit();
    std::filesystem::remove(out_);
  }
  std::vector<std::int16_t> recorded() const {
    const auto bytes = scene::read_whole_file(out_, scene::kLargestGameFile);
    std::vector<std::int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
  }
  // Waits until the device has played `frames` (the disk driver writes in real time, later on
  // a busy machine), for at most 20 s.
  void wait_for_recording(std::size_t frames) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto bytes = std::filesystem::file_size(out_, ec);
      if (!ec && bytes >= frames * 2 * sizeof(std::int16_t)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Waits until the device has played `frames` since the first that is not silent: on a busy
  // machine the device may have written many blocks of silence before the voice starts.
  void wait_for_sound(std::size_t frames) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (std::filesystem::file_size(out_, ec) == 0 || ec) continue;
      const auto rec = recorded();
      const std::size_t from = first_sound(rec);
      if (from < rec.size() / 2 && rec.size() / 2 - from >= frames) return;
    }
  }
  // The first frame of the recording that is not silent.
  static std::size_t first_sound(const std::vector<std::int16_t>& rec) {
    std::size_t i = 0;
    while (i < rec.size() && rec[i] == 0) ++i;
    return i / 2;
  }
  std::filesystem::path out_;
};

TEST_F(SoundDevice, AVoiceSoundsItsTrackUnchangedFromTheFrameItWasStartedAtAndTheListenerHearsIt) {
  const auto track = ramp(30000);
  std::vector<std::int16_t> heard;  // written on SDL's audio thread, read once the device is closed
  {
    platform::sdl::SdlAudio device(
        [&](std::span<const std::int16_t> block) { heard.insert(heard.end(), block.begin(), block.end()); });
    device.play(3, track, 1000, SDL_GetTicks64());
    wait_for_sound(29000 + 2 * 1024);  // the voice's frames and a few blocks after them
  }
  const auto rec = recorded();
  // Started mid-track, the voice fades in over its first frames and is the track itself after.
  constexpr std::size_t kRamp = platform::Mixer::kRampFrames;
  const auto full = track->samples.begin() + static_cast<std::ptrdiff_t>(2 * (1000 + kRamp));
  const auto found = std::search(rec.begin(), rec.end(), full, full + 64);
  ASSERT_NE(found, rec.end()) << "the track is nowhere in what the device played";
  const std::size_t at = static_cast<std::size_t>(found - rec.begin()) / 2 - kRamp;  // where frame 1000 sounded
  ASSERT_LT(at * 2 + 29000 * 2, rec.size());
  EXPECT_TRUE(std::equal(full, track->samples.end(), found));
  EXPECT_GE(first_sound(rec), at);  // nothing sounded before the fade-in
  EXPECT_LT(first_sound(rec), at + kRamp);
  EXPECT_EQ(rec[at * 2 + 29000 * 2], 0);  // and then stops
  // The listener is shown every block the game's mixer gives the device (SDL may write blocks of
  // its own silence before the device is unpaused), so it hears the voice just as it sounded.
  const auto in_heard = std::search(heard.begin(), heard.end(), full, full + 64);
  ASSERT_NE(in_heard, heard.end()) << "the listener did not hear the track";
  ASSERT_GE(heard.end() - in_heard, track->samples.end() - full);
  EXPECT_TRUE(std::equal(full, track->samples.end(), in_heard));
}

TEST_F(SoundDevice, ATrackPlayedWhileItIsStillBeingDecodedSoundsAsDecodingItWholeDoes) {
  const auto whole = decode_whole(za_test::game_dir() / "MainTheme.mp3");
  {
    platform::sdl::SdlAudio device;
    scene::BackgroundSounds sounds;
    device.play(0, sounds.load(za_test::game_dir() / "MainTheme.mp3"), 0, SDL_GetTicks64());  // as the title theme starts
    wait_for_recording(44100);
  }
  const auto rec = recorded();
  std::size_t lead = 0;
  while (lead < whole.samples.size() && whole.samples[lead] == 0) ++lead;
  const std::size_t at = first_sound(rec) * 2;
  ASSERT_LT(at + 44100, rec.size());
  // Frames the decoder had not written yet when the device reached them sound as silence, so
  // on a slow machine the first sound can come from a little way into the track: find where,
  // then everything from there on must be the track as decoding it whole gives it.
  const auto heard = rec.begin() + static_cast<std::ptrdiff_t>(at);
  const auto from = std::search(whole.samples.begin() + static_cast<std::ptrdiff_t>(lead & ~std::size_t{1}),
                                whole.samples.end(), heard, heard + 64);
  ASSERT_NE(from, whole.samples.end()) << "the first sound heard is nowhere in the track";
  EXPECT_EQ((from - whole.samples.begin()) % 2, 0) << "left and right swapped";
  ASSERT_LT(from - whole.samples.begin() + 44100, static_cast<std::ptrdiff_t>(whole.samples.size()));
  EXPECT_TRUE(std::equal(heard, heard + 44100, from));
}

}  // namespace
