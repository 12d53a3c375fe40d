// Checks the soundtrack the build writes into the game directory, decoded the way the game
// decodes it (libmpg123, gapless): format, exact lengths, seamless loops, levels, the hand-over
// from the fanfare to the in-game music, the explosion over the music, and that make_music
// refuses broken scores and repeats itself.
#include <gtest/gtest.h>
#include <mpg123.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "assets/music/master.h"
#include "platform/mixer.h"

namespace fs = std::filesystem;

namespace {

constexpr long kRate = 44100;

struct Track {
  std::vector<float> l, r;
  long rate = 0;
  int channels = 0;
  int version = -1;
  int layer = 0;
  size_t size() const { return l.size(); }
};

Track decode(const fs::path& file) {
  Track t;
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return t;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  mpg123_format_none(mh);
  mpg123_format(mh, kRate, MPG123_STEREO | MPG123_MONO, MPG123_ENC_FLOAT_32);
  if (mpg123_open(mh, file.c_str()) == MPG123_OK) {
    int enc = 0;
    mpg123_getformat(mh, &t.rate, &t.channels, &enc);
    mpg123_frameinfo info{};
    if (mpg123_info(mh, &info) == MPG123_OK) {
      t.version = info.version;
      t.layer = info.layer;
    }
    std::vector<unsigned char> buf(1 << 16);
    while (true) {
      size_t done = 0;
      int rc = mpg123_read(mh, buf.data(), buf.size(), &done);
      const float* f = reinterpret_cast<const float*>(buf.data());
      size_t frames = done / sizeof(float) / static_cast<size_t>(std::max(t.channels, 1));
      for (size_t i = 0; i < frames; ++i) {
        t.l.push_back(f[i * static_cast<size_t>(t.channels)]);
        t.r.push_back(f[i * static_cast<size_t>(t.channels) + (t.channels > 1 ? 1 : 0)]);
      }
      if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(mh);
  }
  mpg123_delete(mh);
  return t;
}

// Each file is decoded once for all the tests that look at it.
const Track& load(const std::string& name) {
  static std::map<std::string, Track> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, decode(fs::path(ZA_MUSIC_GAME_DIR) / name)).first;
  return it->second;
}

double db(double power) { return power > 0.0 ? 10.0 * std::log10(power) : -200.0; }

// Mean power of both channels over [from, from + count).
double power_of(const Track& t, size_t from, size_t count) {
  double sum = 0.0;
  for (size_t i = from; i < from + count && i < t.size(); ++i) sum += double(t.l[i]) * t.l[i] + double(t.r[i]) * t.r[i];
  return count ? sum / (2.0 * static_cast<double>(count)) : 0.0;
}

// Loudness without frequency weighting: 400 ms blocks every 100 ms, near-silent blocks and
// blocks more than 10 dB under the average left out.
double loudness_db(const Track& t) {
  std::vector<double> blocks;
  for (size_t at = 0; at + kRate * 4 / 10 <= t.size(); at += kRate / 10)
    blocks.push_back(power_of(t, at, kRate * 4 / 10));
  auto mean = [&](double gate) {
    double sum = 0.0;
    int n = 0;
    for (double b : blocks)
      if (b > gate) {
        sum += b;
        ++n;
      }
    return n ? sum / n : 0.0;
  };
  return db(mean(std::max(mean(1e-7) * 0.1, 1e-7)));
}

struct Expect {
  const char* file;
  long millis;  // the exact length the score gives
  double min_seconds, max_seconds;
};

const Expect kTracks[] = {
    {"MainTheme.mp3", 52860, 40.0, 60.0},
    {"LaunchVipers.mp3", 5300, 3.0, 8.0},
    // A game lasts from half a minute to several minutes: the music has to run a good while
    // before the player hears it come round again.
    {"InGame.mp3", 153600, 150.0, 300.0},
    // Played over and over between games: long enough not to nag, short enough to end.
    {"GameOver.mp3", 27200, 20.0, 40.0},
    {"Explosion.mp3", 1000, 0.7, 1.5},
};

void PrintTo(const Expect& e, std::ostream* os) { *os << e.file; }

class EveryTrack : public ::testing::TestWithParam<Expect> {};

TEST_P(EveryTrack, DecodesAsStereoMpeg1Layer3At44k) {
  const Track& t = load(GetParam().file);
  ASSERT_GT(t.size(), 0u) << "missing or undecodable";
  EXPECT_EQ(t.rate, kRate);
  EXPECT_EQ(t.channels, 2);
  EXPECT_EQ(t.version, MPG123_1_0);
  EXPECT_EQ(t.layer, 3);
}

// The tag frame has to strip LAME's delay and padding: without it the length grows by about
// 57 ms and is no longer a whole number of 10 ms blocks.
TEST_P(EveryTrack, DecodesToExactlyTheLengthWritten) {
  const Track& t = load(GetParam().file);
  double seconds = static_cast<double>(t.size()) / kRate;
  EXPECT_GE(seconds, GetParam().min_seconds);
  EXPECT_LE(seconds, GetParam().max_seconds);
  EXPECT_EQ(t.size() % (kRate / 100), 0u) << t.size() << " samples";
  EXPECT_EQ(static_cast<long>(t.size()), GetParam().millis * kRate / 1000);
}

TEST_P(EveryTrack, PeaksStayAtOrBelowMinusOneDbfs) {
  const Track& t = load(GetParam().file);
  ASSERT_GT(t.size(), 0u);
  float peak = 0.0f;
  for (size_t i = 0; i < t.size(); ++i) peak = std::max({peak, std::abs(t.l[i]), std::abs(t.r[i])});
  EXPECT_LE(20.0 * std::log10(peak), -1.0);
  EXPECT_GT(20.0 * std::log10(peak), -12.0) << "suspiciously quiet";
}

INSTANTIATE_TEST_SUITE_P(Soundtrack, EveryTrack, ::testing::ValuesIn(kTracks), [](const auto& instance) {
  std::string n = instance.param.file;
  return n.substr(0, n.find('.'));
});

struct Seam {
  const char* name;
  const char* file;
  double loop_seconds;  // where the game starts the repeat
  bool from_end;        // false: the intro's own hand-over into the loop at the same point
};

void PrintTo(const Seam& s, std::ostream* os) { *os << s.file << " at " << s.loop_seconds << " s"; }

class LoopSeam : public ::testing::TestWithParam<Seam> {};

// Across the seam the wave must step no further than it does between neighbouring samples
// around it, and the level must carry on: no click, no dropout, no missing tail.
TEST_P(LoopSeam, JoinsAsSmoothlyAsNeighbouringSamples) {
  const Track& t = load(GetParam().file);
  ASSERT_GT(t.size(), 0u);
  const size_t start = static_cast<size_t>(std::lround(GetParam().loop_seconds * kRate));
  const size_t last = GetParam().from_end ? t.size() - 1 : start - 1;
  const size_t window = kRate / 100;
  ASSERT_GT(last, window);
  for (int ch = 0; ch < 2; ++ch) {
    const std::vector<float>& x = ch == 0 ? t.l : t.r;
    float neighbours = 0.0f;
    for (size_t i = last - window; i < last; ++i) neighbours = std::max(neighbours, std::abs(x[i + 1] - x[i]));
    for (size_t i = start; i < start + window; ++i) neighbours = std::max(neighbours, std::abs(x[i + 1] - x[i]));
    EXPECT_LE(std::abs(x[start] - x[last]), neighbours) << "channel " << ch;
  }
  const size_t span = kRate / 20;
  double before = db(power_of(t, last + 1 - span, span)), after = db(power_of(t, start, span));
  EXPECT_GT(before, -40.0) << "silence before the seam";
  EXPECT_GT(after, -40.0) << "silence after the seam";
  EXPECT_NEAR(before, after, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Soundtrack, LoopSeam,
                         ::testing::Values(Seam{"TitleIntoLoop", "MainTheme.mp3", 26.43, false},
                                           Seam{"InGameRepeat", "InGame.mp3", 0.0, true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Every music track sits at one loudness, so no cue jumps out, and well below full scale, so
// the explosion and the overlaps of the hand-over have room on top.
TEST(SoundtrackLevels, MusicTracksSitAtOneLoudness) {
  for (const char* f : {"MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3"}) {
    const Track& t = load(f);
    ASSERT_GT(t.size(), 0u) << f;
    EXPECT_NEAR(loudness_db(t), za::music::kMusicLoudnessDb, 1.0) << f;
  }
}

// The in-game music starts 500 ms before the fanfare ends: that last stretch must still sound
// and fade away underneath it.
TEST(SoundtrackFanfare, LastHalfSecondSoundsAndDecays) {
  const Track& t = load("LaunchVipers.mp3");
  ASSERT_GT(t.size(), static_cast<size_t>(kRate));
  const size_t block = kRate / 10, from = t.size() - 5 * block;
  std::vector<double> levels;
  for (int b = 0; b < 5; ++b) levels.push_back(db(power_of(t, from + b * block, block)));
  EXPECT_GT(levels[0], -30.0) << "already silent when the in-game music comes in";
  for (int b = 1; b < 5; ++b) EXPECT_LT(levels[b], levels[b - 1] + 0.5) << "block " << b;
  EXPECT_LT(levels[4], levels[0] - 10.0);
}

// The title theme is cut at the launch click and the fanfare starts at once: it opens on a soft
// roll, under the music's loudness, so the cut makes way for it instead of jumping up a level.
TEST(SoundtrackFanfare, OpensSoftlyWhereTheTitleIsCut) {
  const Track& t = load("LaunchVipers.mp3");
  ASSERT_GT(t.size(), static_cast<size_t>(kRate));
  const size_t block = kRate / 10;
  for (int b = 0; b < 5; ++b)
    EXPECT_LT(db(power_of(t, b * block, block)), za::music::kMusicLoudnessDb - 2.0) << "block " << b;
}

// The title theme repeats from its loop point 30 ms after its end, so its end comes to rest as a
// one-shot's does; the repeat's own start is faded in by the mixer.
TEST(SoundtrackTitle, EndsAtRestBeforeItsRepeat) {
  const Track& t = load("MainTheme.mp3");
  ASSERT_GT(t.size(), static_cast<size_t>(kRate));
  EXPECT_LT(std::abs(t.l.back()) + std::abs(t.r.back()), 0.01f);
  const size_t window = kRate / 100, last = t.size() - 1;
  for (int ch = 0; ch < 2; ++ch) {
    const std::vector<float>& x = ch == 0 ? t.l : t.r;
    float neighbours = 0.0f, largest = 0.0f;
    for (size_t i = last - 2 * window; i < last - window; ++i)
      neighbours = std::max(neighbours, std::abs(x[i + 1] - x[i]));
    for (size_t i = last - window; i < last; ++i) largest = std::max(largest, std::abs(x[i + 1] - x[i]));
    EXPECT_LE(largest, 1.5f * neighbours) << "channel " << ch << ": the end comes to rest with a step";
  }
}

// Tracks played once (or with a pause between repeats) start and end in silence, so neither
// end clicks. The bound on the first sample leaves room for the coder's pre-echo ahead of the
// explosion's instant blast; a track cut mid-wave starts far above it.
TEST(SoundtrackOneShots, StartAndEndAtRest) {
  for (const char* f : {"LaunchVipers.mp3", "GameOver.mp3", "Explosion.mp3"}) {
    const Track& t = load(f);
    ASSERT_GT(t.size(), 100u) << f;
    EXPECT_LT(std::abs(t.l.front()) + std::abs(t.r.front()), 0.06f) << f;
    EXPECT_LT(std::abs(t.l.back()) + std::abs(t.r.back()), 0.01f) << f;
    EXPECT_LT(db(power_of(t, t.size() - kRate / 100, kRate / 100)), -45.0) << f;
  }
}

// A burst with a thump under it: loud at once, much of its power below 150 Hz, gone by the end.
TEST(SoundtrackExplosion, HitsHardWithALowThumpAndDiesAway) {
  const Track& t = load("Explosion.mp3");
  ASSERT_GT(t.size(), static_cast<size_t>(kRate / 2));
  const size_t part = kRate / 5;
  EXPECT_GT(db(power_of(t, 0, part)), db(power_of(t, t.size() - part, part)) + 20.0);
  Track low = t;
  const double a = 1.0 - std::exp(-2.0 * 3.14159265358979 * 150.0 / kRate);
  for (auto* x : {&low.l, &low.r}) {
    double s1 = 0.0, s2 = 0.0;
    for (float& v : *x) {
      s1 += a * (v - s1);
      s2 += a * (s1 - s2);
      v = static_cast<float>(s2);
    }
  }
  EXPECT_GT(power_of(low, 0, part * 2), 0.2 * power_of(t, 0, part * 2));
}

// The fanfare and the start of the in-game music as the game plays them: the in-game music
// comes in 500 ms before the fanfare ends. Gives the mix and where the in-game music starts.
Track hand_over(const Track& fanfare, const Track& in_game, size_t& entry) {
  entry = fanfare.size() - kRate / 2;
  Track mix;
  mix.l.assign(entry + in_game.size(), 0.0f);
  mix.r.assign(entry + in_game.size(), 0.0f);
  for (size_t i = 0; i < fanfare.size(); ++i) {
    mix.l[i] += fanfare.l[i];
    mix.r[i] += fanfare.r[i];
  }
  for (size_t i = 0; i < in_game.size(); ++i) {
    mix.l[entry + i] += in_game.l[i];
    mix.r[entry + i] += in_game.r[i];
  }
  return mix;
}

// From a second before the in-game music comes in to a second after the fanfare has gone, the
// level of every 100 ms stays within 3 dB of the 100 ms before it: the fanfare hands over, the
// in-game music does not slam in.
TEST(SoundtrackHandOver, LevelRunsOnWithoutAJump) {
  const Track& fanfare = load("LaunchVipers.mp3");
  const Track& in_game = load("InGame.mp3");
  ASSERT_GT(fanfare.size(), static_cast<size_t>(2 * kRate));
  ASSERT_GT(in_game.size(), static_cast<size_t>(2 * kRate));
  size_t entry = 0;
  const Track mix = hand_over(fanfare, in_game, entry);
  const size_t window = kRate / 10;
  double before = db(power_of(mix, entry - kRate, window));
  for (size_t at = entry - kRate + window; at + window <= fanfare.size() + kRate; at += window) {
    const double level = db(power_of(mix, at, window));
    const double seconds = static_cast<double>(at) / kRate;
    EXPECT_GT(level, -40.0) << "a gap " << seconds << " s into the fanfare";
    EXPECT_NEAR(level, before, 3.0) << seconds << " s into the fanfare";
    before = level;
  }
}

// The in-game music opens under the fanfare's last chord: its first half second is well below
// its own loudness (but not silent), and its first bars build towards the full band.
TEST(SoundtrackHandOver, InGameMusicOpensSoftlyAndBuilds) {
  const Track& t = load("InGame.mp3");
  ASSERT_GT(t.size(), static_cast<size_t>(20 * kRate));
  const double loudness = loudness_db(t);
  const double opening = db(power_of(t, 0, kRate / 2));
  EXPECT_LT(opening, loudness - 3.0);
  EXPECT_GT(opening, loudness - 15.0);
  const size_t four_bars = kRate * 64 / 10;  // 6.4 s at 150 bpm
  const double first = db(power_of(t, 0, four_bars)), second = db(power_of(t, four_bars, four_bars));
  EXPECT_LT(first, second - 1.0);
  EXPECT_LT(second, db(power_of(t, 2 * four_bars, four_bars)) - 1.0);
}

// The track as the sound device gets it: interleaved 16-bit stereo.
std::shared_ptr<const platform::Pcm> as_pcm(const Track& t) {
  auto pcm = std::make_shared<platform::Pcm>();
  pcm->samples.reserve(2 * t.size());
  for (size_t i = 0; i < t.size(); ++i)
    for (float v : {t.l[i], t.r[i]})
      pcm->samples.push_back(static_cast<std::int16_t>(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L)));
  return pcm;
}

// The explosion plays over whatever music is on when a mine goes off (and on into the game-over
// tune): wherever it lands, the first 300 ms of what the game's mixer puts out (its limiter
// included) stand at least 6 dB above the music alone.
TEST(SoundtrackMix, ExplosionStandsSixDbOverTheMusic) {
  const Track& boom = load("Explosion.mp3");
  const size_t span = kRate * 3 / 10;
  ASSERT_GE(boom.size(), span);
  const auto boom_pcm = as_pcm(boom);
  std::vector<std::int16_t> out(2 * span);
  for (const char* f : {"LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3"}) {
    const Track& music = load(f);
    ASSERT_GT(music.size(), span) << f;
    const auto music_pcm = as_pcm(music);
    double worst = 1e9;
    size_t worst_at = 0;
    for (size_t at = 0; at + span <= music.size(); at += kRate / 20) {
      platform::Mixer mixer;
      mixer.play(0, music_pcm, at);
      mixer.play(1, boom_pcm, 0);
      mixer.mix(out);
      double mixed = 0.0;
      for (std::int16_t v : out) mixed += (v / 32767.0) * (v / 32767.0);
      const double rise = db(mixed / static_cast<double>(out.size())) - db(power_of(music, at, span));
      if (rise < worst) {
        worst = rise;
        worst_at = at;
      }
    }
    EXPECT_GE(worst, 6.0) << f << ", explosion at " << static_cast<double>(worst_at) / kRate << " s";
  }
}

// make_music run as the build runs it.
struct RunResult {
  int status = -1;
  std::string output;
};

RunResult make_music(const fs::path& scores, const fs::path& out) {
  std::string cmd = std::string("'") + ZA_MAKE_MUSIC + "' '" + scores.string() + "' '" + out.string() + "' 2>&1";
  RunResult run;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return run;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) run.output += buf;
  int rc = pclose(p);
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return run;
}

class MakeMusicRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("za_music_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "scores");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / "scores" / name) << text; }
  fs::path dir_;
};

struct Broken {
  const char* name;
  const char* score;
  const char* message;  // what the error must say, after "<file>:<line>: " where a line is known
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.message; }

const char* kHeader = "output T.mp3\nkey D minor\ntempo 120\ninstrument lead synth\ninstrument kick drum freq=60\n";

class BrokenScore : public MakeMusicRun, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenScore, StopsWithTheLineAndWritesNothing) {
  write("t.score", std::string(kHeader) + GetParam().score);
  RunResult run = make_music(dir_ / "scores", dir_ / "out");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "T.mp3"));
}

INSTANTIATE_TEST_SUITE_P(
    MakeMusic, BrokenScore,
    ::testing::Values(
        Broken{"UnknownInstrument", "pattern a 1\n    horn D4:4\nplay a\n", "t.score:7: unknown instrument \"horn\""},
        Broken{"NotANote", "pattern a 1\n    lead D4:2 H4:2\nplay a\n", "t.score:7: \"H4\" is not a note"},
        Broken{"LineLongerThanPattern", "pattern a 1\n    lead D4:4 E4:1\nplay a\n", "t.score:7: line lasts 5"},
        Broken{"LineNotFillingPattern", "pattern a 2\n    lead D4:3\nplay a\n", "does not fill"},
        Broken{"BarMarkOffTheBar", "pattern a 2\n    lead D4:3 | E4:5\nplay a\n", "t.score:7: bar mark"},
        Broken{"GridOffTheBar", "pattern a 1\n    kick x.x | x.x.x.x.x.x.x\nplay a\n", "t.score:7: bar mark"},
        Broken{"UnknownSetting", "set lead wobble=3\npattern a 1\n    lead D4:4\nplay a\n",
               "t.score:6: unknown instrument setting"},
        Broken{"UnknownPattern", "pattern a 1\n    lead D4:4\nplay a b\n", "t.score:8: unknown pattern \"b\""},
        Broken{"LoopOffTheTenMsGrid", "tempo 7 bars = 13.333 s\npattern a 1\n    lead D4:4\nplay a loop a a\n",
               "not a whole number of 10 ms"},
        Broken{"DrumPlayingAChord", "pattern a 1\n    kick Dm:4\nplay a\n", "cannot play a chord"},
        Broken{"PushPastTheLimit", "level peak push=20\npattern a 1\n    lead D4:4\nplay a\n",
               "t.score:6: push is 0 to 12 dB"},
        Broken{"PushOnLoudness", "level loudness push=3\npattern a 1\n    lead D4:4\nplay a\n", "t.score:6: level is"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(MakeMusicRun, MusicTracksMustShareOneKey) {
  write("a.score", std::string(kHeader) + "pattern a 1\n    lead D4:4\nplay a\n");
  write("b.score", "output U.mp3\nkey E minor\ntempo 120\ninstrument lead synth\npattern a 1\n    lead E4:4\nplay a\n");
  RunResult run = make_music(dir_ / "scores", dir_ / "out");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("b.score: in E minor, but a.score is in D minor"), std::string::npos) << run.output;
}

// Same scores, same bytes: rebuilding must not change the shipped files.
TEST_F(MakeMusicRun, RenderingAgainGivesIdenticalFiles) {
  RunResult run = make_music(ZA_MUSIC_SCORES_DIR, dir_ / "out");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const Expect& e : kTracks) {
    auto bytes = [](const fs::path& p) {
      std::ifstream in(p, std::ios::binary);
      return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<char> built = bytes(fs::path(ZA_MUSIC_GAME_DIR) / e.file), again = bytes(dir_ / "out" / e.file);
    EXPECT_FALSE(built.empty()) << e.file;
    EXPECT_TRUE(built == again) << e.file << " differs between runs";
  }
}

}  // namespace
