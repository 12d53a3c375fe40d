// Start-up and the attract cycle: the title picture, the standby status strip and the title
// music at creation, then the briefing; the status strip's overlays follow the window.
#include <chrono>
#include <filesystem>
#include <string>

#include "game/rules.h"
#include "game/zorvan_attack.h"

std::string TForm1::game_folder(const std::filesystem::path& program) {
  const std::string name = program.string();
  return name.substr(0, name.find_last_of('/') + 1);
}

void TForm1::FormCreate() {
  Path.Caption = game_folder(program_file());
  LoadPicture(Arena, kTitlePicture);
  LoadPicture(HUD, kStandbyStrip);
  Color = SDL_Color{0, 0, 0, 255};
  random.seed(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  StopMusic();
  AudioTimer.Tag = kTitleMusic;
  AudioTimer.Enabled = true;
  SplashTimer.Enabled = true;
}

void TForm1::FormResize() {
  const int hx = HUD.Left;
  const int hy = HUD.Top;
  Level.Left = hx + 5;
  Level.Top = hy + 10;
  Score.Left = hx + 144;
  Score.Top = hy + 10;
  HighScore.Left = hx + 279;
  HighScore.Top = hy + 10;
  MineAnimate.Left = hx + 427;
  MineAnimate.Top = hy + 14;
  Start.Left = hx + 511;
  Start.Top = hy + 12;
}

void TForm1::SplashTimerTimer() {
  if (SplashTimer.Tag != 0) {
    LoadPicture(Arena, "ZorvanAttack.Bmp");
    SplashTimer.Tag = 0;
  } else {
    LoadPicture(Arena, "Mission.Bmp");
    SplashTimer.Enabled = false;
  }
}
