// The numbers of the game's rules, each in one place; the handlers use these names.
#pragma once

#include <algorithm>
#include <cstdint>

namespace rules {

// ---- scoring and the level clock ----
inline constexpr int kPointsPerLevel = 7;         // a score tick is worth this many points a level
inline constexpr int kMineKillBonus = 250;        // an enemy blown up by a mine
inline constexpr int kPointsPerMine = 2000;       // a new mine is offered each time the score gains this much
inline constexpr int kSecondZorvanScore = 10000;  // past this score the second enemy joins
inline constexpr int kLevelsPerBackground = 4;    // the background changes each time this many levels pass
inline constexpr int kBackgrounds = 3;            // BG1, BG2, ... in turn, then BG1 again
inline constexpr int kLaunchCountdown = 3;        // Viper3.jpg counting down to Viper1.jpg, then the launch

// ---- the enemy craft ----
inline constexpr int kSpawnDriftTicks = 10;  // a new enemy drifts this many ticks before it chases
inline constexpr int kDartRange = 50;        // closer than this to the other craft on an axis, it darts away
inline constexpr int kDartLeast = 5;         // a dart's step is at least this ...
inline constexpr int kDartSpread = 10;       // ... plus up to this much more
inline constexpr int kDartTicksLeast = 5;    // a dart lasts at least this many ticks ...
inline constexpr int kDartTicksSpread = 10;  // ... plus up to this many more
inline constexpr int kHitOverlap = 5;        // sprites touch when they overlap more than this on both axes

// A drifting enemy counts its drift down fast while it has much of it left, then slowly;
// Zorvan1 counts one tick more each time.
inline constexpr int kFastDriftAbove = 10;
inline constexpr int kFastDriftStep = 3;
inline constexpr int kSlowDriftStep = 1;

// How many pixels a chasing enemy closes on the ship each tick, by level.
constexpr int Zorvan1Speed(int level) { return std::min(level + 2, 20); }
// Tied to kSecondZorvanScore: the score passes it about level 10 (sooner with mine kills), so
// level − 5 brings Zorvan2 in at about five pixels a tick. A lower entry score, or fewer points
// a level, brings it in at level 5 or below, where it stands still or backs away from the ship.
constexpr int Zorvan2Speed(int level) { return std::min(level - 5, 15); }

// ---- the soundtrack ----
inline constexpr std::uint32_t kTitleLoopFrom = 26430;  // where the title theme repeats from

}  // namespace rules

// The soundtrack's cue, held in AudioTimer.Tag.
enum MusicCue : std::int32_t {
  kTitleMusic = 1,     // the title theme, looping
  kLaunchFanfare = 2,  // the launch fanfare, handing over to the in-game music
  kInGameMusic = 3,    // the in-game music, looping
  kGameOverMusic = 4,  // the game-over tune, repeating after a pause
};
