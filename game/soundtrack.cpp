// The soundtrack: one timer whose tag is the music cue and whose interval follows the length
// of the track that plays, so each tick falls when a track ends or hands over.
#include "game/rules.h"
#include "game/zorvan_attack.h"

namespace {

constexpr std::uint32_t kArmed = 1;              // the cue was just set; its first tick is due
constexpr std::uint32_t kFanfareLead = 500;      // the in-game music starts this long before the fanfare ends
constexpr std::uint32_t kTitleLoopLead = 26400;  // so each repeat starts 30 ms after the last one ends
constexpr std::uint32_t kGameOverPause = 500;
// A track shorter than its lead hands over at once: the shortest wait that is not the armed mark.
constexpr std::uint32_t kAtOnce = 2;

// A track's length less a lead, never wrapping round; a length of 0 stays 0 and stops the music.
std::uint32_t less(std::uint32_t length, std::uint32_t lead) {
  if (length == 0) return 0;
  return length > lead + kArmed ? length - lead : kAtOnce;
}

}  // namespace

void TForm1::StopMusic() {
  AudioTimer.Enabled = false;
  AudioTimer.Interval = kArmed;
  MainTheme.Stop();
  LaunchVipers.Stop();
  InGame.Stop();
  GameOverHS.Stop();
}

void TForm1::AudioTimerTimer() {
  // Seek, set the next tick from the track's length, then play.
  auto start = [this](scene::SoundPlayer& track, std::uint32_t from, std::uint32_t next_tick_after) {
    track.Seek(from);
    AudioTimer.Interval = next_tick_after;
    track.Play();
  };
  if (AudioTimer.Interval == kArmed) {
    switch (AudioTimer.Tag) {
      case kTitleMusic:
        start(MainTheme, 0, MainTheme.Length());
        break;
      case kLaunchFanfare:
        start(LaunchVipers, 0, less(LaunchVipers.Length(), kFanfareLead));
        break;
      case kInGameMusic:
        start(InGame, 0, InGame.Length());
        break;
      case kGameOverMusic:
        start(GameOverHS, 0, GameOverHS.Length());
        break;
      default:
        break;
    }
    return;
  }
  switch (AudioTimer.Tag) {
    case kTitleMusic:
      // A title theme that ends at or before its loop point repeats whole instead.
      if (MainTheme.Length() > rules::kTitleLoopFrom)
        start(MainTheme, rules::kTitleLoopFrom, less(MainTheme.Length(), kTitleLoopLead));
      else
        start(MainTheme, 0, MainTheme.Length());
      break;
    case kLaunchFanfare:
      AudioTimer.Tag = kInGameMusic;
      start(InGame, 0, InGame.Length());
      break;
    case kInGameMusic:
      start(InGame, 0, InGame.Length());
      break;
    case kGameOverMusic:
      start(GameOverHS, 0, GameOverHS.Length() + kGameOverPause);
      break;
    default:
      break;
  }
}
