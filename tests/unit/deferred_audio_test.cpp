// The sound device that opens after the first frame: what the game started before it opened
// must go on there from where it would be by now, and nothing it stopped or that has ended.
#include "platform/deferred_audio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless_window.h"
#include "sound_tracks.h"

namespace {

// A device that writes down what it is asked to do.
class Recorder final : public platform::Audio {
 public:
  explicit Recorder(std::vector<std::string>& log) : log_(log) {}
  void play(int voice, std::shared_ptr<const platform::Pcm> track, std::size_t from_frame, std::uint64_t) override {
    log_.push_back("play " + std::to_string(voice) + " " + std::to_string(track->frames()) + " from " +
                   std::to_string(from_frame));
  }
  void stop(int voice) override { log_.push_back("stop " + std::to_string(voice)); }

 private:
  std::vector<std::string>& log_;
};

TEST(DeferredAudio, VoicesStartedBeforeTheDeviceOpensGoOnThereInTimeAndLaterCallsGoStraightThrough) {
  platform::headless::HeadlessWindow window;
  std::uint64_t now = 1000;
  window.set_time(now);
  std::vector<std::string> log;
  platform::DeferredAudio audio(window);
  const auto title = za_test::ramp(441000);    // 10 s
  const auto short_one = za_test::ramp(4410);  // 0.1 s
  audio.play(0, title, 0, now);                     // at 1000 ms, from its start
  now = 1100;
  window.set_time(now);
  audio.play(3, title, 44100, now);  // at 1100 ms, one second in
  audio.play(5, short_one, 0, now);  // over by the time the device opens
  audio.play(6, title, 0, now);
  audio.stop(6);            // stopped before the device opened
  audio.play(9, title, 0, now);  // no such voice
  now = 1250;
  window.set_time(now);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(audio.handed_over());
  audio.hand_over(std::make_unique<Recorder>(log));
  EXPECT_TRUE(audio.handed_over());
  EXPECT_EQ(log, (std::vector<std::string>{"play 0 441000 from 11025", "play 3 441000 from 50715"}));
  log.clear();
  now = 5000;
  window.set_time(now);
  audio.stop(0);
  audio.play(2, short_one, 7, now);
  EXPECT_EQ(log, (std::vector<std::string>{"stop 0", "play 2 4410 from 7"}));
}

// The game's cues are due on the window's clock, which starts near 0 when the program does,
// hours behind a steady clock's reading on a machine that has been up that long. A cue the
// title music gave 40 ms after start-up, late in a batch of the loop's (due at 30 ms), goes on
// when the device opens at 290 ms from where it would be then: 260 ms in, not dropped as if
// it had waited since the steady clock's epoch.
TEST(DeferredAudio, ACueDueBeforeTheHandOverOnTheWindowsClockGoesOnFromWhereItWouldBe) {
  platform::headless::HeadlessWindow window;
  window.set_time(40);
  std::vector<std::string> log;
  platform::DeferredAudio audio(window);
  audio.play(0, za_test::ramp(441000), 0, 30);
  audio.play(1, za_test::ramp(441000), 0, 500);  // a due time ahead of the clock counts from now
  window.set_time(290);
  audio.hand_over(std::make_unique<Recorder>(log));
  EXPECT_EQ(log, (std::vector<std::string>{"play 0 441000 from 11466", "play 1 441000 from 11025"}));
}

}  // namespace
