// The program's sound loader: tracks decoded behind the window must come out exactly as
// decoding them whole does, and a bad or over-long file must still fail while the window is
// built.
#include "scene/background_sounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "game/zorvan_attack.h"
#include "manual_clock.h"
#include "platform/mixer.h"
#include "platform/headless/headless_window.h"
#include "scene/mp3_decoder.h"
#include "sound_tracks.h"

namespace {

using za_test::decode_whole;
using za_test::kTracks;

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
    whole.push_back(decode_whole(za_test::game_dir() / f));
    files.push_back(za_test::game_dir() / f);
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
      // The tracks of ten seconds or more are streamed; the fanfare and the explosion are held whole.
      const std::string name = kTracks[i];
      EXPECT_EQ(tracks[i]->stream != nullptr, name == "MainTheme.mp3" || name == "InGame.mp3" || name == "GameOver.mp3")
          << name;
      const auto heard =
          za_test::read_as_a_voice(*tracks[i], 0, tracks[i]->frames(), 1024, [&] { sounds.wait_until_decoded(); });
      EXPECT_TRUE(std::equal(heard.begin(), heard.end(), whole[i].samples.begin(), whole[i].samples.end()))
          << kTracks[i];
    }
  }
}

TEST(BackgroundSounds, AStreamedTrackGivesTheWholeDecodesSamplesAcrossChunkEdgesAtTheLoopAndAfterSeeks) {
  // Small chunks, so even the shortest track has many edges: 0.1 s each, two kept from each start.
  const scene::BackgroundSounds::Streaming shape{
      .from_frames = 0, .chunk_frames = 4410, .head_chunks = 2, .ahead_chunks = 2};
  // Every game track: how deep a frame reaches back into the ones before it, which a seek
  // has to decode again, is the encoder's choice, track by track.
  for (const char* name : kTracks) {
    SCOPED_TRACE(name);
    const auto file = za_test::game_dir() / name;
    const platform::Pcm whole = decode_whole(file);
    const std::size_t end = whole.frames();
    if (end < 20 * shape.chunk_frames) continue;  // the explosion: a few edges only
    scene::BackgroundSounds sounds(shape);
    const auto track = sounds.load(file);
    ASSERT_NE(track->stream, nullptr);
    ASSERT_EQ(track->frames(), end);
    const auto wait = [&] { sounds.wait_until_decoded(); };
    // Each stretch is read as a voice plays it, one after another on the same stream.
    struct Stretch {
      const char* what;
      std::size_t from, to, block;
    };
    const Stretch stretches[] = {
        {"front to back, in blocks that straddle chunk edges", 0, end, 1000},
        {"from the start again, as the music loops", 0, 3 * shape.chunk_frames + 17, 1024},
        {"a seek ahead to the middle of a chunk", end / 2 + 123, end / 2 + 123 + 3 * shape.chunk_frames, 777},
        {"a seek back to the middle of a chunk, past the kept start", end / 4 + 5,
         end / 4 + 5 + 2 * shape.chunk_frames, 1024},
        {"into the kept start, then on past it", shape.chunk_frames - 10, 4 * shape.chunk_frames, 512},
        {"a seek ahead to just before a chunk edge", end - 7 * shape.chunk_frames - 1, end - 5 * shape.chunk_frames,
         1024},
        {"the last frames, up to the end", end - shape.chunk_frames - 3, end, 1024},
    };
    for (const Stretch& s : stretches) {
      SCOPED_TRACE(s.what);
      const auto heard = za_test::read_as_a_voice(*track, s.from, s.to, s.block, wait);
      const auto want = whole.samples.begin() + static_cast<std::ptrdiff_t>(2 * s.from);
      ASSERT_EQ(heard.size(), 2 * (s.to - s.from));
      const auto differ = std::mismatch(heard.begin(), heard.end(), want);
      EXPECT_EQ(differ.first, heard.end()) << "first different at frame "
                                           << s.from + static_cast<std::size_t>(differ.first - heard.begin()) / 2;
    }
  }
}

// Plays what the game starts through the game's mixer, block by block as a sound device does.
class MixedAudio final : public platform::Audio {
 public:
  void play(int voice, std::shared_ptr<const platform::Pcm> track, std::size_t from_frame,
            std::uint64_t /*due_ms*/) override {
    if (voice == za_test::kMainTheme) title = track;
    mixer.play(voice, std::move(track), from_frame);
  }
  void stop(int voice) override { mixer.stop(voice); }
  platform::Mixer mixer;
  std::shared_ptr<const platform::Pcm> title;
};

TEST(BackgroundSounds, TheStreamedTitleThemeRepeatsFromItsLoopPointAtOnceAndSampleForSampleWithNothingDecodedAgain) {
  const za_test::CurrentDirectory here(za_test::game_dir());
  const platform::Pcm whole = decode_whole(za_test::game_dir() / "MainTheme.mp3");
  const std::size_t end = whole.frames();
  const std::size_t loop_from = std::size_t{26430} * 441 / 10;
  platform::headless::HeadlessWindow window;
  MixedAudio audio;
  scene::BackgroundSounds sounds;
  TForm1 form({window, audio, sounds, za_test::game_dir() / "Zorvan_Attack"});
  // The sound device's side: a block of 1024 frames each time the clock reaches it.
  constexpr std::size_t kBlock = 1024;
  std::vector<std::int16_t> heard;
  const auto play_to = [&](std::size_t frames, bool decoding) {
    while (heard.size() / 2 < frames) {
      const std::size_t at = heard.size() / 2;
      za_test::advance_clock(window, form, at * 10 / 441 + 1 - window.now_ms(), [] {});
      if (decoding) sounds.wait_until_decoded();
      std::vector<std::int16_t> block(2 * kBlock);
      audio.mixer.mix(block);
      heard.insert(heard.end(), block.begin(), block.end());
    }
  };
  // The first pass, with the decoder keeping up.
  play_to(1, true);
  ASSERT_NE(audio.title, nullptr);
  ASSERT_NE(audio.title->stream, nullptr) << "the title theme is held whole, not streamed";
  play_to(end - kBlock, true);
  // Nothing is decoded from here on: the first repeat, 30 ms of silence and the start of the
  // second are played from what was kept.
  sounds.wait_until_decoded();
  sounds.hold();
  const std::size_t repeat = end - loop_from;
  const std::size_t gap = 30 * 441 / 10;
  play_to(end + repeat + gap + 2 * kBlock + 44100, false);
  sounds.go();

  // The theme's frames from `from` on, as far as `frames`, sound from frame `at` of what was heard.
  const auto sounds_as_whole = [&](std::size_t at, std::size_t from, std::size_t frames) {
    const auto got = heard.begin() + static_cast<std::ptrdiff_t>(2 * at);
    const auto want = whole.samples.begin() + static_cast<std::ptrdiff_t>(2 * from);
    return std::mismatch(got, got + static_cast<std::ptrdiff_t>(2 * frames), want).first - got ==
           static_cast<std::ptrdiff_t>(2 * frames);
  };
  // Where a repeat starts, searched for from `after` on by a stretch of its frames.
  const auto repeat_starts = [&](std::size_t after) -> std::size_t {
    const auto stretch = whole.samples.begin() + static_cast<std::ptrdiff_t>(2 * (loop_from + 200));
    const auto found = std::search(heard.begin() + static_cast<std::ptrdiff_t>(2 * after), heard.end(), stretch,
                                   stretch + 128);
    return found == heard.end() ? heard.size() : static_cast<std::size_t>(found - heard.begin()) / 2 - 200;
  };
  EXPECT_TRUE(sounds_as_whole(0, 0, end)) << "the first pass differs from the decoded theme";
  // The first repeat's tick falls as the first pass ends: it starts with the next block.
  const std::size_t first = repeat_starts(end);
  ASSERT_LT(first, heard.size()) << "the first repeat is nowhere in what was played";
  EXPECT_GE(first, end);
  EXPECT_LE(first, end + kBlock);
  // Started mid-track, a repeat fades in over its first frames; it is the theme itself after.
  const std::size_t ramp = platform::Mixer::kRampFrames;
  EXPECT_TRUE(sounds_as_whole(first + ramp, loop_from + ramp, repeat - ramp)) << "the first repeat differs";
  const std::size_t second = repeat_starts(first + repeat);
  ASSERT_LT(second, heard.size()) << "the second repeat is nowhere in what was played";
  EXPECT_GE(second + kBlock, first + repeat + gap);
  EXPECT_LE(second, first + repeat + gap + kBlock);
  EXPECT_TRUE(sounds_as_whole(second + ramp, loop_from + ramp, heard.size() / 2 - second - ramp))
      << "the second repeat differs";
}

TEST(BackgroundSounds, AFileThatIsNotMpegAudioOrCannotBeReadFailsAtOnceAsDecodingItWholeDoes) {
  const TempFile junk(std::string(5000, 'x'));
  const std::filesystem::path missing = za_test::game_dir() / "no such track.mp3";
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
  for (const auto& entry : std::filesystem::directory_iterator(za_test::game_dir()))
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
    for (int i = 0; i < 4; ++i) sounds.load(za_test::game_dir() / "MainTheme.mp3");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
