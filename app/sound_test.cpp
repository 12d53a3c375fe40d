// The program's sound path: tracks decoded behind the window must come out exactly as decoding
// them whole does, a bad file must still fail while the window is built, and the sound device
// must sound a track from where it was started, leaving silence where nothing is decoded yet.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/background_sounds.h"
#include "platform/sdl/sdl_audio.h"
#include "scene/file_lookup.h"

namespace {

const std::filesystem::path kGameDir = ZA_GAME_DIR;

class TempFile {
 public:
  explicit TempFile(const std::string& bytes) : path_(std::filesystem::temp_directory_path() / ("za-sound-" + std::to_string(::getpid()) + ".mp3")) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(BackgroundSounds, EveryGameTrackComesOutAsDecodingItWholeWithItsLengthKnownAtOnce) {
  std::vector<const platform::Pcm*> followed;
  app::BackgroundSounds sounds([&](const std::shared_ptr<const platform::Pcm>& t, auto) { followed.push_back(t.get()); });
  const char* files[] = {"MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3", "Explosion.mp3"};
  std::vector<std::shared_ptr<const platform::Pcm>> tracks;
  std::vector<platform::Pcm> whole;
  for (const char* f : files) {
    tracks.push_back(sounds.load(kGameDir / f));
    whole.push_back(scene::decode_mp3(scene::read_whole_file(kGameDir / f, 64u << 20)));
    EXPECT_EQ(tracks.back()->length_ms(), whole.back().length_ms()) << f;  // before decoding has finished
  }
  sounds.wait_until_decoded();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ(tracks[i]->rate, 44100);
    EXPECT_EQ(tracks[i]->channels, 2);
    EXPECT_TRUE(tracks[i]->samples == whole[i].samples) << files[i];
  }
  EXPECT_EQ(followed.size(), tracks.size());
}

TEST(BackgroundSounds, AFileThatIsNotMpegAudioOrCannotBeReadFailsAtOnceAsDecodingItWholeDoes) {
  app::BackgroundSounds sounds([](auto&, auto) {});
  const TempFile junk(std::string(5000, 'x'));
  std::string whole_says;
  try {
    scene::decode_mp3(scene::read_whole_file(junk.path(), 1u << 20));
  } catch (const scene::SoundError& e) {
    whole_says = e.what();
  }
  ASSERT_FALSE(whole_says.empty());
  try {
    sounds.load(junk.path());
    FAIL() << "junk was accepted";
  } catch (const scene::SoundError& e) {
    EXPECT_EQ(e.what(), whole_says);
  }
  EXPECT_THROW(sounds.load(kGameDir / "no such track.mp3"), std::runtime_error);
}

TEST(BackgroundSounds, GoingAwayWhileDecodingStopsTheDecoder) {
  const auto started = std::chrono::steady_clock::now();
  {
    app::BackgroundSounds sounds([](auto&, auto) {});
    for (int i = 0; i < 4; ++i) sounds.load(kGameDir / "MainTheme.mp3");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The disk driver writes what the device plays, in real time.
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
    const auto bytes = scene::read_whole_file(out_, 64u << 20);
    std::vector<std::int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
  }
  static std::shared_ptr<platform::Pcm> ramp(std::size_t frames) {
    auto pcm = std::make_shared<platform::Pcm>();
    for (std::size_t i = 0; i < frames; ++i) {
      pcm->samples.push_back(static_cast<std::int16_t>(1 + i % 20000));
      pcm->samples.push_back(static_cast<std::int16_t>(-1 - static_cast<int>(i % 20000)));
    }
    return pcm;
  }
  // The first frame of the recording that is not silent.
  static std::size_t first_sound(const std::vector<std::int16_t>& rec) {
    std::size_t i = 0;
    while (i < rec.size() && rec[i] == 0) ++i;
    return i / 2;
  }
  std::filesystem::path out_;
};

TEST_F(SoundDevice, AVoiceSoundsItsTrackUnchangedFromTheFrameItWasStartedAt) {
  const auto track = ramp(30000);
  {
    platform::sdl::SdlAudio device;
    device.play(3, track, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
  }
  const auto rec = recorded();
  const std::size_t at = first_sound(rec);
  ASSERT_LT(at * 2 + 29000 * 2, rec.size());
  EXPECT_TRUE(std::equal(track->samples.begin() + 2000, track->samples.end(), rec.begin() + static_cast<std::ptrdiff_t>(at * 2)));
  EXPECT_EQ(rec[at * 2 + 29000 * 2], 0);  // and then stops
}

TEST_F(SoundDevice, FramesNotWrittenYetSoundAsSilenceAndTheTrackKeepsItsTime) {
  const auto track = ramp(44100);
  auto written = std::make_shared<std::atomic<std::size_t>>(0);
  {
    platform::sdl::SdlAudio device;
    device.follow(track, written);
    device.play(0, track, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing written: silence
    written->store(track->frames());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const auto rec = recorded();
  const std::size_t at = first_sound(rec);
  ASSERT_LT(at * 2, rec.size());
  // The first sound is the frame the track has reached by then, not its first frame.
  const std::int16_t first = rec[at * 2];
  EXPECT_GT(first, 1 + 4410);  // at least 100 ms in
  const std::size_t frame = static_cast<std::size_t>(first - 1);
  EXPECT_TRUE(std::equal(track->samples.begin() + static_cast<std::ptrdiff_t>(frame * 2),
                         track->samples.begin() + static_cast<std::ptrdiff_t>(frame * 2 + 8820), rec.begin() + static_cast<std::ptrdiff_t>(at * 2)));
}

TEST_F(SoundDevice, ATrackPlayedWhileItIsStillBeingDecodedSoundsAsDecodingItWholeDoes) {
  const auto whole = scene::decode_mp3(scene::read_whole_file(kGameDir / "MainTheme.mp3", 64u << 20));
  {
    platform::sdl::SdlAudio device;
    app::BackgroundSounds sounds([&](const auto& t, auto w) { device.follow(t, std::move(w)); });
    device.play(0, sounds.load(kGameDir / "MainTheme.mp3"), 0);  // as the title theme starts
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  const auto rec = recorded();
  std::size_t lead = 0;
  while (lead < whole.samples.size() && whole.samples[lead] == 0) ++lead;
  const std::size_t at = first_sound(rec) * 2;
  ASSERT_LT(at + 44100, rec.size());
  ASSERT_LT(lead + 44100, whole.samples.size());
  EXPECT_TRUE(std::equal(rec.begin() + static_cast<std::ptrdiff_t>(at), rec.begin() + static_cast<std::ptrdiff_t>(at + 44100),
                         whole.samples.begin() + static_cast<std::ptrdiff_t>(lead & ~std::size_t{1})));
}

}  // namespace
