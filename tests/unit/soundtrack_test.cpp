// The soundtrack sequencer against a recording sound device, with tracks of known length:
// MainTheme 48 s, LaunchVipers 4 s, InGame 32 s, GameOver 6 s.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using enum za_test::Voice;

// One start of a track: the sequence tests compare whole lists of these, so a missing, extra or
// shifted start fails. `at` is in game milliseconds, `from_ms` is the position inside the track.
struct Play {
  int voice;
  std::uint64_t at;
  std::uint32_t from_ms;
  bool operator==(const Play&) const = default;
};

// Lets a failed comparison print the voice and times in readable form.
std::ostream& operator<<(std::ostream& o, const Play& p) {
  return o << "{voice " << p.voice << " at " << p.at << " from " << p.from_ms << "}";
}

// Keeps starts at or after `since`, inclusive, so a test can leave out music started before the
// moment it looks at.
std::vector<Play> plays(const za_test::Game& game, std::uint64_t since = 0) {
  std::vector<Play> out;
  // Calls of other kinds are skipped. Positions are recorded in frames, 441 to 10 ms: frame
  // 1165563 gives 1165563 * 10 / 441 = 26430 ms.
  for (const auto& c : game.audio.calls)
    if (c.kind == platform::headless::RecordingAudio::Call::Play && c.at_ms >= since)
      out.push_back({c.voice, c.at_ms, static_cast<std::uint32_t>(c.from_frame * 10 / 441)});
  return out;
}

TEST(Soundtrack, TheTitleThemePlaysOnceThenLoopsFrom26430With30msBetweenRepeats) {
  za_test::Game game;
  // 91240 ms in all, just past the fourth start at 91201 and well before a fifth.
  game.advance(48000 + 21570 * 2 + 100);
  // Armed at creation (t = 0): the first tick follows 1 ms later.
  EXPECT_EQ(plays(game), (std::vector<Play>{{kMainTheme, 1, 0},
                                            {kMainTheme, 1 + 48000, 26430},
                                            {kMainTheme, 1 + 48000 + 21600, 26430},
                                            {kMainTheme, 1 + 48000 + 43200, 26430}}));
  // Each repeat ends 48000 − 26430 = 21570 ms after it starts: 30 ms before the next.
}

TEST(Soundtrack, ATitleThemeThatEndsAtOrBeforeItsLoopPointRepeatsWholeInsteadOfSpinning) {
  // 26430 is the boundary itself: nothing of the track would be left to play from the loop point.
  for (const std::uint32_t length : {20000u, 26400u, 26430u}) {
    SCOPED_TRACE(length);
    za_test::Game game({.lengths = {{"MainTheme.mp3", length}}});
    game.advance(length * 3 + 10);
    EXPECT_EQ(plays(game), (std::vector<Play>{{kMainTheme, 1, 0},
                                              {kMainTheme, 1 + length, 0},
                                              {kMainTheme, 1 + 2 * length, 0},
                                              {kMainTheme, 1 + 3 * length, 0}}));
    // The wait is the full length, without the 30 ms pause of the normal loop.
    EXPECT_EQ(game->AudioTimer.Interval, length);
  }
}

TEST(Soundtrack, TheFanfareHandsOverToTheInGameMusic500msBeforeItEnds) {
  za_test::Game game;
  game.advance(5000);
  const std::uint64_t click = game.now();
  game.click(game->Start.Left + 5, game->Start.Top + 5);
  // The timers below are turned off only after this wait, when the launch has taken place.
  game.advance(3001);
  game->ZorvanTimer1.Enabled = false;  // no enemy, no game over, in this test
  game->ScoreTimer.Enabled = false;
  // Runs to 68011 ms after the click. The last expected start is at 67501, the next repeat would
  // come at 99501.
  game.advance(1000 + 32000 * 2 + 10);
  EXPECT_EQ(plays(game, click), (std::vector<Play>{{kLaunchVipers, click + 1, 0},
                                                   {kInGame, click + 1 + 3500, 0},
                                                   {kInGame, click + 1 + 3500 + 32000, 0},
                                                   {kInGame, click + 1 + 3500 + 64000, 0}}));
  EXPECT_EQ(game->AudioTimer.Tag, 3);
}

TEST(Soundtrack, TheLaunchKeepsTheRunningPeriodOfTheMusic) {
  za_test::Game game;
  game.click(game->Start.Left + 5, game->Start.Top + 5);
  game.advance(1);
  // The fanfare started at 1 ms and hands over 4000 − 500 = 3500 ms later, so the tick is due at
  // 3501. Restarting the period at the launch, at 3000, would move it to 6500.
  const auto due = game->AudioTimer.due();
  ASSERT_EQ(due, std::optional<std::uint64_t>(1 + 3500));
  game.advance(2999);  // the launch enables the running timer again
  ASSERT_EQ(game->Player.Tag, 1);
  EXPECT_EQ(game->AudioTimer.due(), due);
}

TEST(Soundtrack, TheGameOverTunePlaysOnceAgainAtOnceThenWithPauses) {
  za_test::Game game;
  game.launch();
  game->ZorvanTimer1.Enabled = false;
  game.advance(1000);
  const std::uint64_t over = game.now();
  game->GameOver();
  // Stops at 25011 ms after the game over, short of a fifth start at 25501. Only the first repeat
  // follows without a pause; later ones wait 6000 + 500 ms.
  game.advance(1 + 6000 + 6000 + 6500 + 6500 + 10);
  EXPECT_EQ(plays(game, over), (std::vector<Play>{{kGameOver, over + 1, 0},
                                                  {kGameOver, over + 1 + 6000, 0},
                                                  {kGameOver, over + 1 + 12000 + 500, 0},
                                                  {kGameOver, over + 1 + 19000, 0}}));
}

TEST(Soundtrack, StopMusicThenANewCueStartsThatTrackFromTheBeginning) {
  za_test::Game game;
  // The loop began at 48001 from 26430 ms, so a loop position that survived StopMusic would show
  // in the start checked below.
  game.advance(48000 + 5000);  // the title theme is in its loop
  game->StopMusic();
  EXPECT_FALSE(game->AudioTimer.Enabled);
  EXPECT_EQ(game->AudioTimer.Interval, 1u);
  EXPECT_FALSE(game->MainTheme.Playing());
  // The tag picks the track, here the title theme, and the interval of 1 left by StopMusic makes
  // it start on the next millisecond.
  game->AudioTimer.Tag = 1;
  game->AudioTimer.Enabled = true;
  const std::uint64_t now = game.now();
  game.advance(1);
  EXPECT_EQ(plays(game, now), (std::vector<Play>{{kMainTheme, now + 1, 0}}));
}

TEST(Soundtrack, TracksShorterThanTheirLeadHandOverAtOnceAndAZeroLengthStopsTheMusic) {
  // 300 ms is less than the fanfare's 500 ms lead, so subtracting the lead would go below zero.
  za_test::Game game({.lengths = {{"LaunchVipers.mp3", 300}, {"GameOver.mp3", 0}}});
  const std::uint64_t click = game.now();
  game.click(game->Start.Left + 5, game->Start.Top + 5);
  game.advance(10);
  EXPECT_EQ(plays(game, click), (std::vector<Play>{{kLaunchVipers, click + 1, 0}, {kInGame, click + 3, 0}}));
  game.advance(3000);
  game->GameOver();
  const std::uint64_t over = game.now();
  game.advance(60000);
  // Counting from over + 2 leaves out a start on the first tick after the game over; nothing may
  // follow it for a minute.
  EXPECT_EQ(plays(game, over + 2).size(), 0u);
  EXPECT_TRUE(game->AudioTimer.Enabled);
  // The timer stays enabled, but with an interval of 0 it starts nothing more.
  EXPECT_EQ(game->AudioTimer.Interval, 0u);
}

}  // namespace
