// The window's stored design: every element's design-time values as tables, and the
// construction of TForm1 from them.
#include <array>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/builtin.h"
#include "game/rules.h"
#include "game/zorvan_attack.h"
#include "scene/file_lookup.h"

TForm1* Form1 = nullptr;

namespace {

using scene::Alignment;

struct Bounds {
  int left, top, width, height;
};

// Images, labels and the clip.
struct ElementDesign {
  const char* name;
  Bounds bounds;
  std::int32_t tag = 0;
  bool visible = true;
  bool enabled = true;
  bool transparent = false;
  bool stretch = false;
  bool center = false;
  Alignment align = Alignment::None;
  const char* caption = nullptr;
  bool status_label = false;  // centred, bold Tahoma 21 px, money green
};

constexpr ElementDesign kElements[] = {
    {.name = "HUD", .bounds = {0, 400, 640, 60}, .align = Alignment::Bottom},
    {.name = "Start", .bounds = {511, 414, 105, 32}, .transparent = true},
    {.name = "Arena", .bounds = {0, 0, 640, 400}, .stretch = true, .center = true, .align = Alignment::Client},
    {.name = "Zorvan1",
     .bounds = {82, 160, 32, 32},
     .tag = 10,
     .visible = false,
     .enabled = false,
     .transparent = true},
    {.name = "Path", .bounds = {8, 8, 22, 13}, .tag = 1, .visible = false, .caption = "Path"},
    {.name = "Mine", .bounds = {420, 128, 20, 20}, .visible = false, .enabled = false, .transparent = true},
    {.name = "Debug", .bounds = {72, 296, 31, 13}, .visible = false, .caption = "Debug"},
    {.name = "TempZorvan1", .bounds = {36, 160, 32, 32}, .visible = false, .enabled = false, .transparent = true},
    {.name = "Player", .bounds = {376, 288, 32, 32}, .visible = false, .enabled = false, .transparent = true},
    {.name = "Score", .bounds = {144, 410, 120, 25}, .caption = "0", .status_label = true},
    {.name = "HighScore", .bounds = {279, 410, 120, 25}, .caption = "0", .status_label = true},
    {.name = "Level", .bounds = {5, 410, 120, 25}, .tag = 1, .caption = "1", .status_label = true},
    {.name = "Zorvan2",
     .bounds = {82, 216, 32, 32},
     .tag = 10,
     .visible = false,
     .enabled = false,
     .transparent = true},
    {.name = "Explode", .bounds = {376, 8, 64, 96}, .visible = false, .enabled = false, .transparent = true},
    {.name = "TempExplode", .bounds = {290, 8, 64, 96}, .visible = false, .enabled = false},
    {.name = "TempMine", .bounds = {376, 128, 20, 20}, .visible = false, .enabled = false, .transparent = true},
    {.name = "TempZorvan2", .bounds = {36, 216, 32, 32}, .visible = false, .enabled = false, .transparent = true},
    {.name = "TempViper", .bounds = {322, 288, 32, 32}, .visible = false, .enabled = false, .transparent = true},
    {.name = "MineAnimate", .bounds = {427, 414, 32, 32}, .visible = false},
};

struct TimerDesign {
  const char* name;
  std::uint32_t interval;
  bool enabled = false;
  std::int32_t tag = 0;
};

constexpr TimerDesign kTimers[] = {
    {.name = "ZorvanTimer1", .interval = 30},
    {.name = "LevelTimer", .interval = 3000, .tag = 1},
    {.name = "ScoreTimer", .interval = 100},
    {.name = "ZorvanTimer2", .interval = 28},
    {.name = "LaunchTimer", .interval = 1000, .tag = 4},
    {.name = "ExplodeTimer", .interval = 50},
    {.name = "MineTimer", .interval = 50, .enabled = true},
    {.name = "AudioTimer", .interval = 1000},
    {.name = "SplashTimer", .interval = 10000},
};

struct SoundDesign {
  const char* name;
  const char* file;
  std::uint32_t repeats_from = 0;
};

constexpr SoundDesign kSounds[] = {
    {"MainTheme", "MainTheme.mp3", rules::kTitleLoopFrom},
    {"LaunchVipers", "LaunchVipers.mp3"},
    {"InGame", "InGame.mp3"},
    {"GameOverHS", "GameOver.mp3"},
    {"Explosion", "Explosion.mp3"},
};

constexpr SDL_Color kMoneyGreen{192, 220, 192, 255};

// The pictures built into the program that the design sets: the status strip's, then the
// sprites' frame strips.
constexpr const char* kBuiltInFormat = ".bmp";
std::array<std::span<const std::uint8_t>, 5> built_in_pictures() {
  return {data::HUD_Design(), data::ViperImages(), data::ZorvanImages(), data::ExplodeImages(), data::MineImages()};
}

}  // namespace

void TForm1::FirstPictures(scene::PicturePrefetch& pictures, const std::filesystem::path& program) {
  for (std::span<const std::uint8_t> bytes : built_in_pictures()) pictures.first(bytes, kBuiltInFormat);
  pictures.first(game_folder(program), {kTitlePicture, kStandbyStrip});
}

std::vector<std::filesystem::path> TForm1::SoundFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return files;
  for (const SoundDesign& d : kSounds)
    if (auto file = scene::find_ignoring_case(here, d.file)) files.push_back(*file);
  return files;
}

TForm1::TForm1(scene::Services services) : scene::Form(std::move(services)) {
  Caption = "Zorvan Attack";
  apply_design();

  connect_handlers();
  finish_creation();
  open_media();

  realign();

  guarded([this] { FormCreate(); });
}

void TForm1::apply_design() {
  for (const ElementDesign& d : kElements) {
    scene::Element* e = find_element(d.name);
    if (e == nullptr) throw std::logic_error(std::string("the design names an unknown element ") + d.name);
    e->Left = d.bounds.left;
    e->Top = d.bounds.top;
    e->Width = d.bounds.width;
    e->Height = d.bounds.height;
    e->Tag = d.tag;
    e->Visible = d.visible;
    e->Enabled = d.enabled;
    e->Align = d.align;
    if (auto* image = dynamic_cast<scene::Image*>(e)) {
      image->Transparent = d.transparent;
      image->Stretch = d.stretch;
      image->Center = d.center;
    }
    if (auto* label = dynamic_cast<scene::Label*>(e)) {
      if (d.caption != nullptr) label->Caption = d.caption;
      if (d.status_label) {
        label->Centered = true;
        label->Transparent = true;
        label->Color = kMoneyGreen;
        label->Font = &design_font("Tahoma", true, 21);
      }
    }
  }
  for (const TimerDesign& d : kTimers) {
    scene::Timer* t = find_timer(d.name);
    if (t == nullptr) throw std::logic_error(std::string("the design names an unknown timer ") + d.name);
    t->Interval = d.interval;
    t->Tag = d.tag;
    t->Enabled = d.enabled;
  }
  for (const SoundDesign& d : kSounds) {
    scene::SoundPlayer* s = find_sound_player(d.name);
    s->FileName = d.file;
    s->RepeatsFrom = d.repeats_from;
  }

  MineAnimate.FileName = "Mine_Black.avi";
  MineAnimate.StopFrame = 40;
  MineAnimate.Color = SDL_Color{0, 0, 0, 255};

  const auto built_in = [this](std::span<const std::uint8_t> bytes) {
    return pictures().built_in(bytes, kBuiltInFormat);
  };
  HUD.Picture = built_in(data::HUD_Design());
  // On a high-density desktop the strips drawn at its scale come from the game folder.
  const int scale = window().device_scale();
  const std::filesystem::path dir = program_file().parent_path();
  const auto strip = [&](std::span<const std::uint8_t> bytes, const char* name) {
    return scene::with_device_copy(built_in(bytes), scale, dir, name);
  };
  ViperImages = scene::FrameStrip(strip(data::ViperImages(), "ViperImages.bmp"), 32, 32, 8);
  ViperImages.GetBitmap(0, Player.Picture);  // the ship points up until its first turn
  ZorvanImages = scene::FrameStrip(strip(data::ZorvanImages(), "ZorvanImages.bmp"), 32, 32, 8);
  ExplodeImages = scene::FrameStrip(strip(data::ExplodeImages(), "ExplodeImages.bmp"), 64, 96, 19);
  MineImages = scene::FrameStrip(strip(data::MineImages(), "MineImages.bmp"), 20, 20, 40);
}

void TForm1::connect_handlers() {
  OnResize = [this] { FormResize(); };
  Start.OnClick = [this] { StartClick(); };
  Arena.OnClick = [this] { ArenaClick(); };
  Arena.OnMouseEnter = [this] { ArenaMouseEnter(); };
  Arena.OnMouseLeave = [this] { ArenaMouseLeave(); };
  Arena.OnMouseMove = [this](int X, int Y) { ArenaMouseMove(X, Y); };
  ZorvanTimer1.OnTimer = [this] { ZorvanTimer1Timer(); };
  ZorvanTimer2.OnTimer = [this] { ZorvanTimer2Timer(); };
  LevelTimer.OnTimer = [this] { LevelTimerTimer(); };
  ScoreTimer.OnTimer = [this] { ScoreTimerTimer(); };
  LaunchTimer.OnTimer = [this] { LaunchTimerTimer(); };
  ExplodeTimer.OnTimer = [this] { ExplodeTimerTimer(); };
  MineTimer.OnTimer = [this] { MineTimerTimer(); };
  // The mine's timer turns it from the start, hidden until one is laid: nobody sees those
  // turns, so the loop need not wake twenty times a second for them.
  MineTimer.Unseen = [this] { return !Mine.Visible; };
  AudioTimer.OnTimer = [this] { AudioTimerTimer(); };
  SplashTimer.OnTimer = [this] { SplashTimerTimer(); };
}

// The sound players and the clip open their files while the window is built; the clip
// starts playing at once, hidden.
void TForm1::open_media() {
  for (scene::SoundPlayer* s : sound_players()) s->Open();
  MineAnimate.Open();
  MineAnimate.SetActive(true);
}

namespace {

// The play area's pictures come in a fixed order: the title, the briefing, the countdown, the
// backgrounds of the levels in turn, and the title again after a game; a launch can come at any
// point of the attract cycle and a game over at any point of play. Each one shown starts decoding
// what can follow it, one step ahead only, so little is held: in the play area, and on the
// status strip, which changes with a launch and a game over.
struct PicturesAfter {
  std::vector<std::string> play_area;
  std::vector<std::string> status_strip;
  bool game_over = false;  // and the game-over picture the score would bring
};
const std::map<std::string, PicturesAfter> kPicturesAfter{
    {"zorvanattack.bmp", {{"Mission.bmp", "Viper3.jpg"}, {"HUD_Playing.bmp"}}},
    {"mission.bmp", {{"Viper3.jpg"}, {"HUD_Playing.bmp"}}},
    {"viper3.jpg", {{"Viper2.jpg"}, {}}},
    {"viper2.jpg", {{"Viper1.jpg"}, {}}},
    {"viper1.jpg", {{"BG1.jpg"}, {}}},
    {"bg1.jpg", {{"BG2.jpg"}, {"HUD_Standby.bmp"}, true}},
    {"bg2.jpg", {{"BG3.jpg"}, {"HUD_Standby.bmp"}, true}},
    {"bg3.jpg", {{"BG1.jpg"}, {"HUD_Standby.bmp"}, true}},
    {"gameover.jpg", {{"ZorvanAttack.bmp", "Viper3.jpg"}, {"HUD_Playing.bmp"}}},
    {"gameoverhs.jpg", {{"ZorvanAttack.bmp", "Viper3.jpg"}, {"HUD_Playing.bmp"}}},
};

}  // namespace

void TForm1::LoadPicture(scene::Image& target, const std::string& name) {
  const scene::Picture picture = pictures().load(Path.Caption, name);
  // A stretched picture picks its sharper copy by the size it is painted at; one shown at its
  // natural size takes the copy drawn for a high-density desktop's scale.
  target.Picture = target.Stretch ? picture : pictures().with_device_copy(picture, window().device_scale());
  ExpectPicturesAfter(name);
}

void TForm1::ExpectPicturesAfter(const std::string& name) {
  const auto next = kPicturesAfter.find(scene::lower_ascii(name));
  if (next == kPicturesAfter.end()) return;
  std::vector<std::string> play_area = next->second.play_area;
  if (next->second.game_over) {
    record_ahead_ = Score.Tag > HighScore.Tag;
    play_area.emplace_back(record_ahead_ ? "GameOverHS.jpg" : "GameOver.jpg");
  }
  pictures().ahead(Path.Caption, play_area, next->second.status_strip, window().device_scale());
}

platform::Point TForm1::ScreenOf(int x, int y) {
  const platform::Point origin = window().client_origin();
  return {origin.x + Arena.Left + x, origin.y + Arena.Top + y};
}
