// The program's sound path: tracks decoded behind the window must come out exactly as decoding
// them whole does, a bad or over-long file must still fail while the window is built, the
// mixer must sum its voices, sound silence where a track is not written yet and never pass
// −1 dBFS whatever overlaps, and the real device must sound a track from where it was started.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "game/zorvan_attack.h"
#include "platform/headless/headless_window.h"
#include "platform/mixer.h"
#include "platform/sdl/sdl_audio.h"
#include "scene/background_sounds.h"
#include "scene/file_lookup.h"
#include "scene/mp3_decoder.h"

namespace {

const std::filesystem::path kGameDir = ZA_GAME_DIR;
const char* const kTracks[] = {"MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3", "Explosion.mp3"};

class TempFile {
 public:
  explicit TempFile(const std::string& bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("za-sound-" + std::to_string(::getpid()) + "-" + std::to_string(count_++) + ".mp3")) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
};

platform::Pcm decode_whole(const std::filesystem::path& file) {
  return scene::decode_mp3(scene::read_whole_file(file, scene::kLargestGameFile));
}

// `frames` of silence as MPEG-1 layer III, 44.1 kHz stereo at 32 kbit/s, with no tag frame: each
// frame a bare header and empty side information (1152 frames of sound each).
std::string silent_mp3(std::size_t frames) {
  std::string frame(104, '\0');  // 144 × 32000 / 44100 bytes, unpadded
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x10';
  std::string bytes;
  for (std::size_t i = 0; i < (frames + 1151) / 1152; ++i) bytes += frame;
  return bytes;
}
constexpr std::size_t kLongest = std::size_t{44100} * scene::kLongestTrackSeconds;

TEST(BackgroundSounds, EveryGameTrackComesOutAsDecodingItWholeWithItsLengthKnownAtOnce) {
  std::vector<platform::Pcm> whole;
  std::vector<std::filesystem::path> files;
  for (const char* f : kTracks) {
    whole.push_back(decode_whole(kGameDir / f));
    files.push_back(kGameDir / f);
  }
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "measured ahead" : "measured when loaded");
    scene::BackgroundSounds sounds;
    if (ahead) sounds.expect(files);
    std::vector<std::shared_ptr<const platform::Pcm>> tracks;
    for (std::size_t i = 0; i < files.size(); ++i) {
      tracks.push_back(sounds.load(files[i]));
      EXPECT_EQ(tracks.back()->length_ms(), whole[i].length_ms()) << kTracks[i];  // before decoding has finished
    }
    sounds.wait_until_decoded();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      EXPECT_EQ(tracks[i]->rate, 44100);
      EXPECT_EQ(tracks[i]->channels, 2);
      EXPECT_EQ(tracks[i]->frames_ready(), tracks[i]->frames()) << kTracks[i];
      EXPECT_TRUE(tracks[i]->samples == whole[i].samples) << kTracks[i];
    }
  }
}

TEST(BackgroundSounds, AFileThatIsNotMpegAudioOrCannotBeReadFailsAtOnceAsDecodingItWholeDoes) {
  const TempFile junk(std::string(5000, 'x'));
  const std::filesystem::path missing = kGameDir / "no such track.mp3";
  std::string whole_says;
  try {
    scene::decode_mp3(scene::read_whole_file(junk.path(), 1u << 20));
  } catch (const scene::SoundError& e) {
    whole_says = e.what();
  }
  ASSERT_FALSE(whole_says.empty());
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "measured ahead" : "measured when loaded");
    scene::BackgroundSounds sounds;
    if (ahead) sounds.expect(std::vector{junk.path(), missing});
    try {
      sounds.load(junk.path());
      FAIL() << "junk was accepted";
    } catch (const scene::SoundError& e) {
      EXPECT_EQ(e.what(), whole_says);
    }
    EXPECT_THROW(sounds.load(missing), std::runtime_error);
  }
}

TEST(BackgroundSounds, ATrackJustPastTheLongestAGameTrackCanBeIsRefusedBothWaysAndOneJustShortIsTaken) {
  const TempFile over(silent_mp3(kLongest + 1152));
  scene::BackgroundSounds sounds;
  EXPECT_THROW(
      {
        try {
          sounds.load(over.path());
        } catch (const scene::SoundError& e) {
          EXPECT_EQ(e.what(), scene::too_long_reason());
          throw;
        }
      },
      scene::SoundError);
  EXPECT_THROW(decode_whole(over.path()), scene::SoundError);

  const TempFile under(silent_mp3(kLongest - 1152));
  const auto track = sounds.load(under.path());
  EXPECT_LE(track->frames(), kLongest);
  EXPECT_GT(track->frames(), kLongest - 2 * 1152);
}

TEST(BackgroundSounds, AnOverLongTrackEndsStartUpWithAMessageNamingTheFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("za-long-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& entry : std::filesystem::directory_iterator(kGameDir))
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
  std::ofstream(dir / "InGame.mp3", std::ios::binary | std::ios::trunc) << silent_mp3(kLongest + 1152);
  std::string said;
  {
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);  // the game opens its files from where it runs
    platform::headless::HeadlessWindow window;
    platform::SilentAudio audio;
    scene::BackgroundSounds sounds;
    sounds.expect(TForm1::SoundFiles());  // as the program does, while its window opens
    try {
      TForm1 form({window, audio, sounds, dir / "Zorvan_Attack"});
    } catch (const scene::OpenError& e) {
      said = e.what();
    }
    std::filesystem::current_path(saved);
  }
  std::filesystem::remove_all(dir);
  EXPECT_NE(said.find("\"InGame.mp3\""), std::string::npos) << said;
  EXPECT_NE(said.find(scene::too_long_reason()), std::string::npos) << said;
}

TEST(BackgroundSounds, GoingAwayWhileDecodingStopsTheDecoder) {
  const auto started = std::chrono::steady_clock::now();
  {
    scene::BackgroundSounds sounds;
    for (int i = 0; i < 4; ++i) sounds.load(kGameDir / "MainTheme.mp3");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// ---- the mixer, called directly ----

std::shared_ptr<platform::Pcm> ramp(std::size_t frames, int scale = 1) {
  auto pcm = std::make_shared<platform::Pcm>();
  for (std::size_t i = 0; i < frames; ++i) {
    pcm->samples.push_back(static_cast<std::int16_t>(scale * (1 + static_cast<int>(i % 10000))));
    pcm->samples.push_back(static_cast<std::int16_t>(-scale * (1 + static_cast<int>(i % 10000))));
  }
  return pcm;
}

std::shared_ptr<platform::Pcm> sine(std::size_t frames, double peak, double hz) {
  auto pcm = std::make_shared<platform::Pcm>();
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v =
        static_cast<std::int16_t>(std::lround(peak * std::sin(2 * M_PI * hz * static_cast<double>(i) / 44100)));
    pcm->samples.push_back(v);
    pcm->samples.push_back(v);
  }
  return pcm;
}

// `frames` stereo frames of the mixer's output, taken in device-sized blocks.
std::vector<std::int16_t> take(platform::Mixer& mixer, std::size_t frames, std::size_t block = 1024) {
  std::vector<std::int16_t> out(frames * 2);
  for (std::size_t at = 0; at < frames; at += block)
    mixer.mix(std::span<std::int16_t>(out).subspan(at * 2, std::min(block, frames - at) * 2));
  return out;
}

std::int16_t sample(const std::shared_ptr<platform::Pcm>& t, std::size_t frame, int channel = 0) {
  return t->samples[frame * 2 + static_cast<std::size_t>(channel)];
}

TEST(Mixer, VoicesAddUpSampleForSampleEachFromItsOwnFrameAndStopAtTheirEnd) {
  platform::Mixer mixer;
  const auto a = ramp(3000);
  const auto b = ramp(1000, 3);
  mixer.play(0, a, 500);
  mixer.play(7, b, 0);
  const auto out = take(mixer, 4000, 700);                             // blocks that do not divide the tracks
  for (std::size_t f = platform::Mixer::kRampFrames; f < 4000; ++f) {  // once `a` has faded in
    const int want = (f < 2500 ? sample(a, 500 + f) : 0) + (f < 1000 ? sample(b, f) : 0);
    ASSERT_EQ(out[f * 2], want) << "frame " << f;
    ASSERT_EQ(out[f * 2 + 1], -want) << "frame " << f;
  }
}

TEST(Mixer, AStoppedVoiceFallsSilentAndAReplacedOneSoundsOnlyItsNewTrack) {
  platform::Mixer mixer;
  constexpr std::size_t kRamp = platform::Mixer::kRampFrames;
  const auto a = ramp(10000);
  const auto b = ramp(10000, 2);
  mixer.play(2, a, 0);
  mixer.play(3, a, 0);
  take(mixer, 1024);
  mixer.stop(2);
  mixer.play(3, b, 100);
  const auto out = take(mixer, 1024);
  // Once the cut voices have faded out and the new one in, only the new track sounds.
  for (std::size_t f = kRamp; f < 1024; ++f) ASSERT_EQ(out[f * 2], sample(b, 100 + f)) << "frame " << f;
  mixer.stop(3);
  mixer.play(4, a, a->frames());  // from its end: nothing to play
  mixer.play(9, a, 0);            // no such voice
  take(mixer, kRamp);
  const auto quiet = take(mixer, 1024);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](std::int16_t s) { return s == 0; }));
}

// A voice started at frame p sounds frame p + n n frames later, only quieter while it fades in;
// a stopped one goes on from where it was, fading out, and is silent after the ramp.
TEST(Mixer, AFadeChangesOnlyTheLevelNeverTheTime) {
  constexpr std::size_t kRamp = platform::Mixer::kRampFrames;
  const auto tone = sine(44100, 20000, 441);
  struct Case {
    std::size_t from;
    bool fades;
  };
  for (const Case c : {Case{0, false}, Case{1234, true}, Case{30001, true}}) {
    SCOPED_TRACE(c.from);
    platform::Mixer mixer;
    mixer.play(5, tone, c.from);
    const auto in = take(mixer, 3 * kRamp, 50);
    double last_level = 0.0;
    for (std::size_t n = 0; n < 3 * kRamp; ++n) {
      const int want = sample(tone, c.from + n);
      if (!c.fades || n >= kRamp) {
        ASSERT_EQ(in[n * 2], want) << "frame " << n;
        continue;
      }
      ASSERT_LE(std::abs(in[n * 2]), std::abs(want)) << "frame " << n;
      ASSERT_TRUE(in[n * 2] == 0 || (in[n * 2] > 0) == (want > 0)) << "frame " << n;
      if (std::abs(want) > 2000) {  // the level, read where the wave is large enough to show it
        const double level = static_cast<double>(in[n * 2]) / want;
        ASSERT_GE(level, last_level - 0.01) << "frame " << n;
        last_level = level;
      }
    }
    mixer.stop(5);
    const auto out = take(mixer, 2 * kRamp, 50);
    const std::size_t at = c.from + 3 * kRamp;
    for (std::size_t n = 0; n < 2 * kRamp; ++n) {
      const int want = n < kRamp ? sample(tone, at + n) : 0;
      ASSERT_LE(std::abs(out[n * 2]), std::abs(want)) << "frame " << n;
      ASSERT_TRUE(out[n * 2] == 0 || (out[n * 2] > 0) == (want > 0)) << "frame " << n;
    }
    EXPECT_EQ(out[0], sample(tone, at));  // the fade-out starts from the full level
  }
}

// The largest step from one output sample to the next, over [begin, end) of `s` (interleaved
// stereo), the step into `begin` from the sample before it counted.
int largest_step(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end) {
  int largest = 0;
  for (std::size_t f = std::max<std::size_t>(begin, 1); f < end; ++f)
    for (std::size_t c = 0; c < 2; ++c) largest = std::max(largest, std::abs(s[f * 2 + c] - s[(f - 1) * 2 + c]));
  return largest;
}

// Wherever the game starts, stops or replaces a track (the title's repeat from 26.43 s, the
// title stopped at the launch, the in-game music stopped at the game over or restarted while it
// plays), the wave steps no further than three times the track's own 99th-percentile step.
TEST(Mixer, NoStartStopOrReplaceOfAGameTrackClicks) {
  constexpr std::size_t kRamp = platform::Mixer::kRampFrames;
  for (const char* name : kTracks) {
    SCOPED_TRACE(name);
    // The explosion always starts from its beginning, over itself when mines go off in turn;
    // the music is started, stopped and replaced anywhere.
    const bool effect = std::string(name) == "Explosion.mp3";
    const auto track = std::make_shared<const platform::Pcm>(decode_whole(kGameDir / name));
    std::vector<int> steps;
    for (std::size_t i = 2; i < track->samples.size(); ++i)
      steps.push_back(std::abs(track->samples[i] - track->samples[i - 2]));
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() * 99 / 100), steps.end());
    const int limit = 3 * steps[steps.size() * 99 / 100];
    ASSERT_GT(limit, 0);

    std::vector<std::size_t> places{0, 26430 * 44100 / 1000};  // the title's repeat point
    for (std::size_t p = 4 * kRamp; p + 8 * kRamp < track->frames(); p += 16339)
      places.push_back(p);  // mid-wave anywhere
    int worst = 0;
    std::string worst_at;
    const auto judge = [&](const std::vector<std::int16_t>& out, std::size_t begin, const std::string& what) {
      const int step = largest_step(out, begin, out.size() / 2);
      if (step > worst) worst = step, worst_at = what;
    };
    for (const std::size_t p : places) {
      if (p + 8 * kRamp >= track->frames()) continue;
      const std::string at = std::to_string(p * 1000 / 44100) + " ms";
      if (!effect || p == 0) {  // started from p, out of silence
        platform::Mixer mixer;
        std::vector<std::int16_t> out(2, 0);  // the silence before the start
        mixer.play(0, track, p);
        const auto in = take(mixer, 2 * kRamp, 64);
        out.insert(out.end(), in.begin(), in.end());
        judge(out, 1, "start at " + at);
      }
      if (p == 0) continue;
      if (!effect) {  // stopped at p
        platform::Mixer mixer;
        mixer.play(0, track, p - 2 * kRamp);
        auto out = take(mixer, 2 * kRamp, 64);
        mixer.stop(0);
        const auto after = take(mixer, 2 * kRamp, 64);
        out.insert(out.end(), after.begin(), after.end());
        judge(out, 2 * kRamp, "stop at " + at);
      }
      for (const std::size_t to : {std::size_t{0}, p / 2 + 777}) {  // replaced at p by a start elsewhere
        if (effect && to != 0) continue;
        platform::Mixer mixer;
        mixer.play(0, track, p - 2 * kRamp);
        auto out = take(mixer, 2 * kRamp, 64);
        mixer.play(0, track, to);
        const auto after = take(mixer, 2 * kRamp, 64);
        out.insert(out.end(), after.begin(), after.end());
        judge(out, 2 * kRamp, "replace at " + at + " by a start at " + std::to_string(to * 1000 / 44100) + " ms");
      }
    }
    EXPECT_LE(worst, limit) << "worst at " << worst_at << "; the track's 99th-percentile step is " << limit / 3;
  }
}

TEST(Mixer, FramesNotWrittenYetSoundAsSilenceAndTheTrackKeepsItsTime) {
  platform::Mixer mixer;
  const auto track = ramp(20000);
  track->written = std::make_shared<std::atomic<std::size_t>>(300);
  mixer.play(0, track, 0);
  const auto first = take(mixer, 1024);
  for (std::size_t f = 0; f < 1024; ++f) ASSERT_EQ(first[f * 2], f < 300 ? sample(track, f) : 0) << "frame " << f;
  track->written->store(track->frames());
  const auto next = take(mixer, 1024);
  // The voice went on through the silence: it is at frame 1024 now, not at 300.
  for (std::size_t f = 0; f < 1024; ++f) ASSERT_EQ(next[f * 2], sample(track, 1024 + f)) << "frame " << f;
}

TEST(Mixer, OneTrackUnderTheCeilingPassesUntouchedAndOverlapsAreHeldUnderIt) {
  platform::Mixer mixer;
  const auto loud = sine(3 * 44100, platform::Mixer::kCeiling, 441);  // peaks right on the ceiling
  const auto bang = sine(4410, 20000, 1000);
  mixer.play(0, loud, 0);
  const auto alone = take(mixer, 4410);
  EXPECT_TRUE(std::equal(alone.begin(), alone.end(), loud->samples.begin()));
  mixer.play(1, bang, 0);  // 100 ms of overlap
  const auto both = take(mixer, 4410);
  int peak = 0;
  for (const std::int16_t s : both) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LE(peak, platform::Mixer::kCeiling);
  EXPECT_GE(peak, platform::Mixer::kCeiling - 1);  // turned down no further than needed
  // Once the overlap is over the gain comes back and the single track is untouched again.
  take(mixer, 2 * 44100);
  const auto again = take(mixer, 4410);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), loud->samples.begin() + (2 * 4410 + 2 * 44100) * 2));
}

TEST(Mixer, AllFiveGameTracksAtOnceNeverPassMinusOneDbfs) {
  platform::Mixer mixer;
  std::size_t longest = 0;
  int loudest_track = 0;
  for (int voice = 0; voice < 5; ++voice) {
    auto track = std::make_shared<const platform::Pcm>(decode_whole(kGameDir / kTracks[voice]));
    longest = std::max(longest, track->frames());
    for (const std::int16_t s : track->samples) loudest_track = std::max(loudest_track, std::abs(static_cast<int>(s)));
    mixer.play(voice, std::move(track), 0);
  }
  const auto out = take(mixer, longest);
  int peak = 0;
  for (const std::int16_t s : out) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LE(peak, platform::Mixer::kCeiling);
  // Five tracks together are louder than any one alone, up to the ceiling.
  EXPECT_GE(peak, std::min(loudest_track, platform::Mixer::kCeiling - 1));
}

// ---- the real device: the disk driver writes what it plays, in real time ----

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
  std::atomic<std::size_t> heard{0};
  {
    platform::sdl::SdlAudio device([&](std::span<const std::int16_t> block) { heard += block.size(); });
    device.play(3, track, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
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
  EXPECT_GE(heard.load(), rec.size());
}

TEST_F(SoundDevice, ATrackPlayedWhileItIsStillBeingDecodedSoundsAsDecodingItWholeDoes) {
  const auto whole = decode_whole(kGameDir / "MainTheme.mp3");
  {
    platform::sdl::SdlAudio device;
    scene::BackgroundSounds sounds;
    device.play(0, sounds.load(kGameDir / "MainTheme.mp3"), 0);  // as the title theme starts
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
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
