// Tests of the soundtrack generator's insides: how score notation turns into note events, and
// how the renderer wraps a repeating stretch so its end runs straight back into its start.
#include "assets/music/synth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/music/master.h"
#include "assets/music/score.h"

namespace fs = std::filesystem;
using namespace za::music;

namespace {

class SynthScore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("za_synth_" + std::to_string(getpid()) + "_" + name);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  Score parse(const std::string& text) {
    std::ofstream(dir_ / "t.score") << text;
    return load_score(dir_ / "t.score");
  }
  fs::path dir_;
};

const char* kHead =
    "output T.mp3\nkey D minor\ntempo 120\n"
    "instrument lead synth\n"
    "instrument pad synth octave=4\n"
    "instrument up synth arp=up arp_step=1/2\n"
    "instrument kick drum freq=60\n";

struct Written {
  const char* name;
  const char* line;  // "<instrument> <notes>" inside a one-bar pattern (or two bars)
  int bars;
  std::vector<Event> expect;
};

void PrintTo(const Written& w, std::ostream* os) { *os << w.line; }

class Notation : public SynthScore, public ::testing::WithParamInterface<Written> {};

TEST_P(Notation, BecomesTheseEvents) {
  const Written& w = GetParam();
  Score s = parse(std::string(kHead) + "pattern p " + std::to_string(w.bars) + "\n    " + w.line + "\nplay p\n");
  ASSERT_EQ(s.events.size(), w.expect.size());
  for (size_t i = 0; i < w.expect.size(); ++i) {
    const Event& got = s.events[i];
    const Event& want = w.expect[i];
    EXPECT_EQ(got.instrument, want.instrument) << "event " << i;
    EXPECT_NEAR(got.beat, want.beat, 1e-9) << "event " << i;
    EXPECT_NEAR(got.length, want.length, 1e-9) << "event " << i;
    EXPECT_EQ(got.key, want.key) << "event " << i;
    EXPECT_NEAR(got.velocity, want.velocity, 1e-9) << "event " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    MusicScore, Notation,
    ::testing::Values(
        // Lengths carry over until changed; rests take time; C4 is key 60; '?' soft, '!' strong.
        Written{"LengthsCarryAndRestsTakeTime",
                "lead D4:0.5 D5 r:1 F#3? Bb2!",
                1,
                {{0, 0.0, 0.5, 62, 0.8}, {0, 0.5, 0.5, 74, 0.8}, {0, 2.0, 1.0, 54, 0.5}, {0, 3.0, 1.0, 46, 1.0}}},
        Written{"RepeatGroup",
                "lead (C4:1/2 E4)x2 G4:2",
                1,
                {{0, 0.0, 0.5, 60, 0.8},
                 {0, 0.5, 0.5, 64, 0.8},
                 {0, 1.0, 0.5, 60, 0.8},
                 {0, 1.5, 0.5, 64, 0.8},
                 {0, 2.0, 2.0, 67, 0.8}}},
        Written{"BracketChordSoundsTogether",
                "lead [C4 E4 G4]:4!",
                1,
                {{0, 0.0, 4.0, 60, 1.0}, {0, 0.0, 4.0, 64, 1.0}, {0, 0.0, 4.0, 67, 1.0}}},
        Written{"ShortLineRepeatsToFillThePattern", "lead D4:4", 2, {{0, 0.0, 4.0, 62, 0.8}, {0, 4.0, 4.0, 62, 0.8}}},
        Written{"GridStepsAreSixteenths",
                "kick x.X.o... ........",
                1,
                {{3, 0.0, 0.25, -1, 0.8}, {3, 0.5, 0.25, -1, 1.0}, {3, 1.0, 0.25, -1, 0.45}}},
        Written{"GridStepCanBeSet", "kick step=1 x.x.", 1, {{3, 0.0, 1.0, -1, 0.8}, {3, 2.0, 1.0, -1, 0.8}}},
        Written{"ArpeggiatorWalksTheChord",
                "up [C4 E4 G4]:2 r:2",
                1,
                {{2, 0.0, 0.5, 60, 0.8},
                 {2, 0.5, 0.5, 64, 0.8 * 0.82},
                 {2, 1.0, 0.5, 67, 0.8},
                 {2, 1.5, 0.5, 60, 0.8 * 0.82}}},
        Written{"SharpIsNotAComment",
                "lead C#4:2 # the rest is a comment D4:2",
                1,
                {{0, 0.0, 2.0, 61, 0.8}, {0, 2.0, 2.0, 61, 0.8}}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Chord symbols are voiced near the part's octave and move to the nearest voicing, so a pad
// holds its common notes instead of jumping back to root position.
TEST_F(SynthScore, ChordSymbolsMoveByTheShortestWay) {
  Score s = parse(std::string(kHead) + "pattern p 2\n    pad Dm:4 Bb:4\nplay p\n");
  std::vector<double> first, second;
  for (const Event& e : s.events) (e.beat < 1 ? first : second).push_back(e.key);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  std::sort(first.begin(), first.end());
  std::sort(second.begin(), second.end());
  std::vector<int> pcs;
  for (double k : first) pcs.push_back(static_cast<int>(k) % 12);
  std::sort(pcs.begin(), pcs.end());
  EXPECT_EQ(pcs, (std::vector<int>{2, 5, 9}));       // D F A
  for (double k : first) EXPECT_NEAR(k, 65.0, 9.0);  // around F4
  double moved = 0.0;
  for (size_t i = 0; i < 3; ++i) moved += std::abs(second[i] - first[i]);
  EXPECT_LE(moved, 2.0) << "Dm to Bb keeps D and F and moves A up a semitone";
}

TEST_F(SynthScore, TempoCanBeFittedToBarsAndSeconds) {
  Score s = parse(std::string(kHead) + "tempo 16 bars = 26.43 s\npattern p 1\n    lead D4:4\nplay p\n");
  EXPECT_NEAR(16 * 4 * s.seconds_per_beat(), 26.43, 1e-9);
}

// A looped score of two bars, with long releases, echo and room so that plenty rings past its end.
const char* kLoopBand =
    "output T.mp3\nkey D minor\ntempo 120\n"
    "instrument pad synth wave=saw release=1.5 rev=0.5 dly=0.4 cutoff=2000\n"
    "instrument bass synth wave=square release=0.4 cutoff=600\n"
    "delay beats=3/4 feedback=0.3\nreverb size=0.7\n"
    "pattern intro 1\n    pad [A3 C#4 E4]:4\n    bass A2:1 A2 A2 E2\n"
    "pattern a 2\n    pad D4:1 F4 A4 [D4 A4]:5\n    bass D2:1/2 D3 (D2:1/4)x4 F2:2 | A2:2 E2:1 C#2:1\n";

// Played over and over, the wrapped loop must sound exactly like the loop after it has been
// running for a while: the tails that ring past its end are already there at its start.
TEST_F(SynthScore, WrappedLoopEqualsTheLoopInFullFlow) {
  Score loop = parse(std::string(kLoopBand) + "play loop a\n");
  Score flow = parse(std::string(kLoopBand) + "play a a a a a a\n");
  Rendered wrapped = render_score(loop);
  Rendered straight = render_score(flow);
  ASSERT_EQ(wrapped.loop_start, 0);
  const size_t period = wrapped.audio.size();
  ASSERT_EQ(period, static_cast<size_t>(4 * kSampleRate));  // two bars at 120 bpm
  ASSERT_EQ(straight.audio.size(), 6 * period);
  const size_t late = 5 * period;  // long after the echoes of the silent start have died
  double worst = 0.0, peak = 0.0;
  for (size_t i = 0; i < period; ++i) {
    worst = std::max({worst, std::abs(double(wrapped.audio.l[i]) - straight.audio.l[late + i]),
                      std::abs(double(wrapped.audio.r[i]) - straight.audio.r[late + i])});
    peak = std::max(peak, std::abs(double(straight.audio.l[late + i])));
  }
  EXPECT_GT(std::abs(wrapped.audio.l[10]), 1e-3) << "the loop's start should carry its end's tails";
  EXPECT_LT(worst, 1e-4 * peak);
}

// After an intro, the sample before the loop start must be the loop's own last sample: the game
// reaches the loop start from both, and both must lead into it the same way.
TEST_F(SynthScore, IntroEndsOnTheLoopsLastSample) {
  Score with_intro = parse(std::string(kLoopBand) + "play intro loop a\n");
  Score loop_only = parse(std::string(kLoopBand) + "play loop a\n");
  Rendered r = render_score(with_intro);
  Rendered l = render_score(loop_only);
  const size_t start = static_cast<size_t>(2 * kSampleRate);  // one bar
  ASSERT_EQ(r.loop_start, static_cast<long>(start));
  ASSERT_EQ(r.audio.size(), start + l.audio.size());
  EXPECT_EQ(r.audio.l[start - 1], r.audio.l.back());
  EXPECT_EQ(r.audio.r[start - 1], r.audio.r.back());
  for (size_t i = 0; i < l.audio.size(); i += 997) {
    ASSERT_EQ(r.audio.l[start + i], l.audio.l[i]) << i;
    ASSERT_EQ(r.audio.r[start + i], l.audio.r[i]) << i;
  }
}

// The ceiling works sample by sample, and a track that repeats from its first sample gets no
// fades: its end and start stay joined after levelling.
TEST_F(SynthScore, LevellingKeepsAWrappedTrackJoined) {
  Score loop = parse(std::string(kLoopBand) + "play loop a\n");
  Rendered r = render_score(loop);
  Rendered raw = r;
  const double gain = std::pow(10.0, master(loop, r).gain_db / 20.0);
  EXPECT_NEAR(r.audio.l.front(), raw.audio.l.front() * gain, 1e-6);
  EXPECT_NEAR(r.audio.l.back(), raw.audio.l.back() * gain, 1e-6);
  EXPECT_LE(peak_db(r.audio), kCeilingDb + 1e-6);
  EXPECT_NEAR(gated_loudness_db(r.audio), kMusicLoudnessDb, 0.05);
}

// A pushed effect keeps its peak at the ceiling while its body comes up, so it carries over
// the music without standing any higher.
TEST_F(SynthScore, PushRaisesAnEffectsBodyNotItsPeak) {
  const std::string hit =
      "output T.mp3\nmeter 1\ntempo 60\n"
      "instrument boom drum freq=110 freq_end=40 sweep=0.08 tone=1 tone_decay=0.25 noise_level=1 noise_decay=0.2\n"
      "pattern p 1\n    boom step=1 x\nplay p\n";
  Score plain = parse(hit + "level peak\n");
  Score pushed = parse(hit + "level peak push=6\n");
  Rendered a = render_score(plain), b = render_score(pushed);
  master(plain, a);
  master(pushed, b);
  EXPECT_LE(peak_db(a.audio), kCeilingDb + 1e-6);
  EXPECT_LE(peak_db(b.audio), kCeilingDb + 1e-6);
  EXPECT_NEAR(peak_db(b.audio), peak_db(a.audio), 0.5);
  EXPECT_GT(gated_loudness_db(b.audio), gated_loudness_db(a.audio) + 3.0);
}

// The game's own scores, read as the build reads them.
Score shipped(const char* name) { return load_score(fs::path(ZA_MUSIC_SCORES_DIR) / name); }

// The in-game music comes in 500 ms before the fanfare ends. Written in one key and tempo, with
// the fanfare's length less those 500 ms a whole number of bars, the in-game music's first
// downbeat falls on the fanfare's bar line instead of stumbling in off the beat.
TEST(ShippedScores, InGameMusicComesInOnTheFanfaresBarLine) {
  Score fanfare = shipped("LaunchVipers.score");
  Score in_game = shipped("InGame.score");
  EXPECT_EQ(fanfare.key, in_game.key);
  EXPECT_DOUBLE_EQ(fanfare.bpm, in_game.bpm);
  EXPECT_EQ(fanfare.beats_per_bar, in_game.beats_per_bar);
  const double length = fanfare.total_beats() * fanfare.seconds_per_beat() + fanfare.tail_seconds;
  const double bars = (length - 0.5) / (in_game.beats_per_bar * in_game.seconds_per_beat());
  EXPECT_NEAR(bars, std::round(bars), 1e-9) << "the in-game music comes in " << bars << " bars into the fanfare";
  EXPECT_EQ(in_game.loop_bar, 0) << "the in-game music repeats from its very start";
}

// The game-over tune is heard over and over: it comes home to the tonic chord, D in the bass.
TEST(ShippedScores, GameOverTuneEndsOnTheTonicChord) {
  Score s = shipped("GameOver.score");
  const double last_bar = s.total_beats() - s.beats_per_bar;
  double lowest = 1e9;
  int sounding = 0;
  for (const Event& e : s.events) {
    if (e.beat < last_bar - 1e-9 || e.key < 0) continue;
    ++sounding;
    const int pc = static_cast<int>(std::lround(e.key)) % 12;
    EXPECT_TRUE(pc == 2 || pc == 5 || pc == 9) << "key " << e.key << " is not in D minor's chord";
    lowest = std::min(lowest, e.key);
  }
  ASSERT_GT(sounding, 0);
  EXPECT_EQ(static_cast<int>(std::lround(lowest)) % 12, 2) << "the lowest note is not a D";
}

}  // namespace
