// The mixer, called directly: it must sum its voices, fade only the level where a voice starts
// mid-track, stops or is replaced, sound silence where a track is not written yet and never
// pass −1 dBFS whatever overlaps.
#include "platform/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sound_tracks.h"

namespace {

using za_test::decode_whole;
using za_test::kTracks;
using za_test::ramp;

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
    const auto track = std::make_shared<const platform::Pcm>(decode_whole(za_test::game_dir() / name));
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

// A whole track cut into chunks of 1000 frames, some of them not decoded; notes where the
// voice said it reads.
class Chunked final : public platform::PcmStream {
 public:
  Chunked(const platform::Pcm& whole, std::vector<std::size_t> missing) : missing_(std::move(missing)) {
    for (std::size_t at = 0; at < whole.frames(); at += kChunk) {
      auto c = std::make_shared<platform::PcmChunk>();
      const std::size_t n = std::min(kChunk, whole.frames() - at);
      c->samples.assign(whole.samples.begin() + static_cast<std::ptrdiff_t>(2 * at),
                        whole.samples.begin() + static_cast<std::ptrdiff_t>(2 * (at + n)));
      chunks_.push_back(std::move(c));
    }
  }
  static constexpr std::size_t kChunk = 1000;
  std::size_t chunk_frames() const override { return kChunk; }
  std::shared_ptr<const platform::PcmChunk> chunk(std::size_t index) override {
    if (index >= chunks_.size() || std::find(missing_.begin(), missing_.end(), index) != missing_.end()) return nullptr;
    return chunks_[index];
  }
  void reading(std::size_t at) override { read_at.push_back(at); }
  std::size_t most_bytes() const override { return 0; }
  std::size_t held_bytes() override { return 0; }
  std::vector<std::size_t> read_at;

 private:
  std::vector<std::size_t> missing_;
  std::vector<std::shared_ptr<const platform::PcmChunk>> chunks_;
};

TEST(Mixer, AStreamedTrackSoundsAsTheSameTrackHeldWholeAndAMissingChunkAsSilenceInItsTime) {
  const auto whole = ramp(9500);
  struct Case {
    const char* what;
    std::size_t from;
    std::vector<std::size_t> missing;
  };
  const Case cases[] = {
      {"from the start, blocks across chunk edges", 0, {}},
      {"fading in across a chunk edge", 950, {}},
      {"with chunks 2 and 3 not decoded", 0, {2, 3}},
      {"into the short last chunk and past the end", 8700, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto streamed = std::make_shared<platform::Pcm>();
    auto stream = std::make_shared<Chunked>(*whole, c.missing);
    streamed->stream = stream;
    streamed->streamed_frames = whole->frames();
    // What it must sound like: the whole track, silent where chunks are missing.
    auto expected = std::make_shared<platform::Pcm>(*whole);
    for (std::size_t m : c.missing)
      std::fill_n(expected->samples.begin() + static_cast<std::ptrdiff_t>(2 * m * Chunked::kChunk), 2 * Chunked::kChunk,
                  std::int16_t{0});
    platform::Mixer a;
    platform::Mixer b;
    a.play(0, streamed, c.from);
    b.play(0, expected, c.from);
    EXPECT_EQ(stream->read_at.front(), c.from);  // told where to decode before the first block
    const auto heard = take(a, 4000, 700);
    const auto want = take(b, 4000, 700);
    const auto differ = std::mismatch(heard.begin(), heard.end(), want.begin());
    EXPECT_EQ(differ.first, heard.end()) << "first different at frame " << (differ.first - heard.begin()) / 2;
  }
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
    auto track = std::make_shared<const platform::Pcm>(decode_whole(za_test::game_dir() / kTracks[voice]));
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

}  // namespace

// A cue the loop came to after its due time: the blocks stamped after that moment are passed
// over in the track, so the next block is what an on-time start would have sounded there.
TEST(Mixer, ALateStartSoundsFromTheFrameAnOnTimeOneWouldHaveReached) {
  constexpr std::size_t kBlock = 441;  // 10 ms
  constexpr std::size_t kRamp = platform::Mixer::kRampFrames;
  const auto track = ramp(20000);
  struct Case {
    std::size_t from;
    std::uint64_t due_ms;  // blocks were asked for at 100, 110 and 120 ms
    std::size_t sounds_from;
    std::uint32_t faded_in;  // of its fade-in, frames gone by
  } cases[] = {
      {0, 125, 0, kRamp},                 // not late: from the next block
      {0, 120, 0, kRamp},                 // a block stamped in the same millisecond came before it
      {0, 115, kBlock, kRamp},            // one block late, the beginning left unfaded
      {0, 99, 3 * kBlock, kRamp},         // before every block remembered
      {1000, 105, 1000 + 2 * kBlock, kRamp},  // mid-track: its fade-in is long over
      {1000, 121, 1000, 0},               // mid-track, on time: fades in
      {19000, 99, 20000, 0},              // it would have ended
  };
  for (const Case& c : cases) {
    platform::Mixer mixer;
    std::vector<std::int16_t> block(kBlock * 2);
    for (std::uint64_t at : {100, 110, 120}) mixer.mix(block, at);
    mixer.play(0, track, c.from, c.due_ms);
    const auto out = take(mixer, kBlock, kBlock);
    for (std::size_t f = 0; f < kBlock; ++f) {
      const std::size_t at = c.sounds_from + f;
      double level = 1.0;
      if (c.faded_in < kRamp && c.faded_in + f < kRamp)
        level = 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(c.faded_in + f) / kRamp);
      const int want = at < track->frames() ? static_cast<int>(std::lround(sample(track, at) * level)) : 0;
      ASSERT_EQ(out[f * 2], want) << "from " << c.from << " due " << c.due_ms << ", frame " << f;
    }
  }
}
