// Game flow: the launch button, the countdown and the launch, game over and the high score,
// and the level and score clocks.
#include <algorithm>
#include <utility>

#include "game/rules.h"
#include "game/zorvan_attack.h"

namespace {

// Runs `recover` when the enclosing step list is left by a failure; the failure goes on to
// the message box.
template <class F>
class OnFailure {
 public:
  explicit OnFailure(F recover) : recover_(std::move(recover)), exceptions_(std::uncaught_exceptions()) {}
  ~OnFailure() {
    if (std::uncaught_exceptions() > exceptions_) recover_();
  }
  OnFailure(const OnFailure&) = delete;
  OnFailure& operator=(const OnFailure&) = delete;

 private:
  F recover_;
  int exceptions_;
};

}  // namespace

void TForm1::StartClick() {
  // A picture that fails before the countdown runs leaves the launch button usable and the
  // status strip as it was.
  const scene::Picture strip = HUD.Picture;
  const OnFailure recover([this, strip] {
    Start.Enabled = true;
    HUD.Picture = strip;
  });
  Start.Enabled = false;
  LaunchTimer.Tag = rules::kLaunchCountdown;
  LoadPicture(HUD, "HUD_Playing.bmp");
  LoadPicture(Arena, "Viper" + std::to_string(LaunchTimer.Tag) + ".jpg");
  LaunchTimer.Enabled = true;
  StopMusic();
  LastMineScore = 0;
  Score.Tag = 0;
  Score.Caption = "0";
  Level.Tag = 1;
  Level.Caption = "1";
  AudioTimer.Tag = kLaunchFanfare;
  AudioTimer.Enabled = true;
  SplashTimer.Enabled = false;
}

void TForm1::LaunchTimerTimer() {
  LaunchTimer.Tag = LaunchTimer.Tag - 1;
  if (LaunchTimer.Tag > 0) {
    LoadPicture(Arena, "Viper" + std::to_string(LaunchTimer.Tag) + ".jpg");
    return;
  }
  LaunchTimer.Enabled = false;
  // A launch that cannot show its background does not start a game.
  const OnFailure recover([this] { ReturnToAttract(); });
  Path.Tag = 1;
  LoadPicture(Arena, "BG1.jpg");
  SpawnEnemy(Zorvan1, 1);
  Zorvan2.Visible = false;
  Mine.Visible = false;
  MineAnimate.Visible = false;
  MineAnimate.Tag = 0;
  // In a play area too narrow or too short for the launch ranges the ship still lands on it.
  const int across = Arena.Width - 40;
  Player.Left = random(std::max(across, 1)) + 10;
  if (across < 1) Player.Left = std::clamp(Player.Left, 0, std::max(0, Arena.Width - Player.Width));
  Player.Top = std::max(0, Arena.Height - 40 - random(100));
  LastMouseX = Player.Left;
  LastMouseY = Player.Top + 5;
  Player.Visible = true;
  Player.Tag = 1;
  window().warp_pointer(ScreenOf(Player.Left, Player.Top));
  ZorvanTimer1.Enabled = true;
  ZorvanTimer2.Enabled = false;
  SecondEnemyLaunched = false;
  LevelTimer.Enabled = true;
  ScoreTimer.Enabled = true;
  AudioTimer.Tag = kLaunchFanfare;
  AudioTimer.Enabled = true;
}

void TForm1::GameOver() {
  // Whatever picture fails, the high score is settled and a new game can be started.
  const OnFailure recover([this] { ReopenAfterGame(); });
  ZorvanTimer1.Enabled = false;
  ZorvanTimer2.Enabled = false;
  LevelTimer.Enabled = false;
  ScoreTimer.Enabled = false;
  Zorvan1.Visible = false;
  Zorvan2.Visible = false;
  Mine.Visible = false;
  MineTimer.Enabled = false;
  MineAnimate.Stop();
  MineAnimate.Visible = false;
  MineAnimate.Tag = 0;
  Player.Visible = false;
  Player.Tag = 0;
  StopMusic();
  AudioTimer.Tag = kGameOverMusic;
  AudioTimer.Enabled = true;
  LoadPicture(HUD, "HUD_Standby.bmp");
  LoadPicture(Arena, Score.Tag > HighScore.Tag ? "GameOverHS.jpg" : "GameOver.jpg");  // an equal score is no record
  ReopenAfterGame();
}

void TForm1::ReopenAfterGame() {
  if (Score.Tag > HighScore.Tag) {
    HighScore.Tag = Score.Tag;
    HighScore.Caption = std::to_string(HighScore.Tag);
  }
  Start.Enabled = true;
  SplashTimer.Tag = 1;
  SplashTimer.Enabled = true;
}

void TForm1::ReturnToAttract() {
  Start.Enabled = true;
  StopMusic();
  AudioTimer.Tag = kTitleMusic;
  AudioTimer.Enabled = true;
  // The standby strip and the title, as at creation, with the briefing ten seconds on. The
  // failure that brought us here is already on its way to the message box: a picture that
  // fails here as well leaves what is on screen, and is reported when the game next needs it.
  for (auto [target, name] : {std::pair{&HUD, "HUD_Standby.bmp"}, std::pair{&Arena, "ZorvanAttack.bmp"}}) {
    try {
      LoadPicture(*target, name);
    } catch (const std::exception&) {
    }
  }
  SplashTimer.Tag = 0;
  SplashTimer.Enabled = true;
}

void TForm1::LevelTimerTimer() {
  Level.Tag = Level.Tag + 1;
  if (Level.Tag % rules::kLevelsPerBackground == 1) {
    Path.Tag = Path.Tag + 1;
    if (Path.Tag > rules::kBackgrounds) Path.Tag = 1;
    LoadPicture(Arena, "BG" + std::to_string(Path.Tag) + ".jpg");
  }
  Level.Caption = std::to_string(Level.Tag);
}

void TForm1::ScoreTimerTimer() {
  Score.Tag = Score.Tag + rules::kPointsPerLevel * Level.Tag;
  Score.Caption = std::to_string(Score.Tag);
  if (!SecondEnemyLaunched && Score.Tag > rules::kSecondZorvanScore) {
    SecondEnemyLaunched = true;
    SpawnEnemy(Zorvan2, 2);
    ZorvanTimer2.Enabled = true;
  }
  // The score has just passed the high score: a game over would now show the record picture.
  const scene::PictureFile* shown = Arena.Picture.file();
  if (record_ahead_ != (Score.Tag > HighScore.Tag) && shown != nullptr) ExpectPicturesAfter(shown->name);
  if (Score.Tag - LastMineScore > rules::kPointsPerMine && !Mine.Visible) {
    MineAnimate.Visible = true;
    MineAnimate.Play(1, 40, 0);
    MineAnimate.Tag = 1;
    LastMineScore = Score.Tag;
  }
}
