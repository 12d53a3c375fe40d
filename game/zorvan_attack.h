// TForm1, the game window: every element of the game as a named member, in creation order
// (which is also the paint order), and every rule of the game as a method.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scene/animate.h"
#include "scene/form.h"
#include "scene/frame_strip.h"
#include "scene/image.h"
#include "scene/label.h"
#include "scene/sound_player.h"
#include "scene/timer.h"

struct TEnemyState {
  std::int32_t X = 0;   // spawn position, becomes the sprite's Left
  std::int32_t Y = 0;   // spawn position, becomes the sprite's Top
  std::int32_t DX = 0;  // drift step across, pixels per tick
  std::int32_t DY = 0;  // drift step down, pixels per tick
};

class TForm1 : public scene::Form {
 public:
  // Builds every element from the stored design, opens the sound files and the clip (an
  // OpenError ends start-up), then runs FormCreate.
  explicit TForm1(scene::Services services);
  // The sound files the design names, where they are found now (the working directory): a
  // loader may start on them before the window is built.
  static std::vector<std::filesystem::path> SoundFiles();
  // Begins decoding the pictures the window is built with and its first frame shows (from the
  // game folder beside `program`), for a program to start on them before the window opens.
  static void FirstPictures(scene::PicturePrefetch& pictures, const std::filesystem::path& program);

  // ---- the elements, in creation order ----
  scene::Image HUD{*this, "HUD"};
  scene::Image Start{*this, "Start"};
  scene::Image Arena{*this, "Arena"};
  scene::Image Zorvan1{*this, "Zorvan1"};
  scene::Label Path{*this, "Path"};
  scene::Image Mine{*this, "Mine"};
  scene::Label Debug{*this, "Debug"};
  scene::Image TempZorvan1{*this, "TempZorvan1"};
  scene::Image Player{*this, "Player"};
  scene::Label Score{*this, "Score"};
  scene::Label HighScore{*this, "HighScore"};
  scene::Label Level{*this, "Level"};
  scene::Image Zorvan2{*this, "Zorvan2"};
  scene::Image Explode{*this, "Explode"};
  scene::Image TempExplode{*this, "TempExplode"};
  scene::Image TempMine{*this, "TempMine"};
  scene::Image TempZorvan2{*this, "TempZorvan2"};
  scene::Image TempViper{*this, "TempViper"};
  scene::SoundPlayer MainTheme{*this, "MainTheme"};
  scene::SoundPlayer LaunchVipers{*this, "LaunchVipers"};
  scene::SoundPlayer InGame{*this, "InGame"};
  scene::SoundPlayer GameOverHS{*this, "GameOverHS"};
  scene::SoundPlayer Explosion{*this, "Explosion"};
  scene::Animate MineAnimate{*this, "MineAnimate"};
  scene::Timer ZorvanTimer1{*this, "ZorvanTimer1"};
  scene::Timer LevelTimer{*this, "LevelTimer"};
  scene::Timer ScoreTimer{*this, "ScoreTimer"};
  scene::FrameStrip ViperImages;
  scene::FrameStrip ZorvanImages;
  scene::Timer ZorvanTimer2{*this, "ZorvanTimer2"};
  scene::Timer LaunchTimer{*this, "LaunchTimer"};
  scene::FrameStrip ExplodeImages;
  scene::Timer ExplodeTimer{*this, "ExplodeTimer"};
  scene::FrameStrip MineImages;
  scene::Timer MineTimer{*this, "MineTimer"};
  scene::Timer AudioTimer{*this, "AudioTimer"};
  scene::Timer SplashTimer{*this, "SplashTimer"};

  // ---- game state outside the elements (zero when the program starts) ----
  std::int32_t LastMouseX = 0;
  std::int32_t LastMouseY = 0;
  std::int32_t MoveCount = 0;
  std::int32_t LastMineScore = 0;
  bool SecondEnemyLaunched = false;
  std::array<TEnemyState, 3> EnemyState{};  // slots 1 and 2; slot 0 is unused

  // ---- start-up and attract cycle ----
  void FormCreate();
  void FormResize();
  void SplashTimerTimer();

  // ---- game flow ----
  void StartClick();
  void LaunchTimerTimer();
  void GameOver();
  void LevelTimerTimer();
  void ScoreTimerTimer();

  // ---- combat ----
  int HeadingIndex(int X1, int Y1, int X2, int Y2) const;
  void SpawnEnemy(scene::Image& Sprite, int Slot);
  void ArenaMouseMove(int X, int Y);
  void ArenaMouseEnter();
  void ArenaMouseLeave();
  void ArenaClick();
  void ZorvanTimer1Timer();
  void ZorvanTimer2Timer();
  void MineTimerTimer();
  void ExplodeTimerTimer();

  // ---- soundtrack ----
  void StopMusic();
  void AudioTimerTimer();

 private:
  // What the first frame shows, from the game folder.
  static constexpr const char* kTitlePicture = "ZorvanAttack.bmp";
  static constexpr const char* kStandbyStrip = "HUD_Standby.bmp";
  // The game folder as Path shows it: the program's own, with its closing slash.
  static std::string game_folder(const std::filesystem::path& program);

  void apply_design();
  void open_media();
  void connect_handlers();

  // Replaces an image's picture with a picture file from the asset directory.
  void LoadPicture(scene::Image& target, const std::string& name);
  // Has the picture worker decode (and scale to the play area) what can follow the play area's
  // picture `name`.
  void ExpectPicturesAfter(const std::string& name);
  // Whether the game-over picture decoded ahead is the one for a new high score.
  bool record_ahead_ = false;
  // The screen position of a play-area point.
  platform::Point ScreenOf(int x, int y);

  struct EnemyRole;
  void EnemyTick(const EnemyRole& role);
  // The steps of an enemy's tick.
  void EnemyDrift(const EnemyRole& role);
  void EnemyChase(const EnemyRole& role);
  void EnemyDart(const EnemyRole& role);
  void EnemyKeepInside(scene::Image& E);
  void EnemyFaceShip(const EnemyRole& role);
  void EnemyMeetMine(const EnemyRole& role);
  // The end of every game, whether its pictures showed or not: the high score is settled and
  // the launch button and the attract cycle are back.
  void ReopenAfterGame();
  // A launch that failed part-way hands the window back to the attract cycle, as it is at
  // creation. Never throws: it runs while the failure is on its way to the message box.
  void ReturnToAttract();
};

// The one game window of the running program.
extern TForm1* Form1;
