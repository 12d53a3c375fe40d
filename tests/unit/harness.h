// A game window on the headless platform: a manual clock, scripted pointer input, a
// recording sound device and sound files of known lengths. Tests drive it like a player.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/zorvan_attack.h"
#include "manual_clock.h"
#include "platform/headless/headless_window.h"
#include "scene/frame_strip.h"
#include "scene/sound_loader.h"

namespace za_test {

// The directory the build writes the game into (program, pictures, sounds, clip).
std::filesystem::path game_dir();

// Silent tracks of chosen lengths, so the soundtrack's timing is known exactly.
class FakeSounds final : public scene::SoundLoader {
 public:
  std::map<std::string, std::uint32_t> length_ms{{"MainTheme.mp3", 48000},
                                                 {"LaunchVipers.mp3", 4000},
                                                 {"InGame.mp3", 32000},
                                                 {"GameOver.mp3", 6000},
                                                 {"Explosion.mp3", 1000}};
  std::shared_ptr<const platform::Pcm> load(const std::filesystem::path& file) override;
};

// A copy of the game directory without some of its files, or with one of them holding other
// bytes, removed again when it goes.
class GameDirWithout {
 public:
  explicit GameDirWithout(const std::string& missing) : GameDirWithout(std::vector<std::string>{missing}) {}
  explicit GameDirWithout(const std::vector<std::string>& missing);
  // Every file, but `replaced` holds `bytes`.
  GameDirWithout(const std::string& replaced, std::string_view bytes);
  ~GameDirWithout();
  GameDirWithout(const GameDirWithout&) = delete;
  GameDirWithout& operator=(const GameDirWithout&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The sound device's voices: the sound players in creation order.
enum Voice { kMainTheme = 0, kLaunchVipers = 1, kInGame = 2, kGameOver = 3, kExplosion = 4 };

// Whether `image` shows the picture file `name` of `dir`, pixel for pixel (each load makes a
// new bitmap, so pictures are compared by their pixels).
bool shows(const scene::Image& image, const std::string& name, const std::filesystem::path& dir = game_dir());

// The frame of `strip` that `sprite` shows, or -1 if it shows none of them.
int frame_shown(const scene::Image& sprite, const scene::FrameStrip& strip);

// Makes the current directory `dir` for as long as it lives.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& dir);
  ~CurrentDirectory();

 private:
  std::filesystem::path saved_;
};

struct Options {
  std::filesystem::path program_dir = game_dir();  // where the pictures are
  std::filesystem::path current_dir = game_dir();  // where the sounds and clip are
  platform::Size client{640, 460};
  int scale = 1;  // device pixels per logical one, as on a high-density desktop
  std::map<std::string, std::uint32_t> lengths{};  // track lengths other than FakeSounds' own
  scene::PicturePrefetch* pictures = nullptr;  // begun before the form, as the program begins it
};

class Game {
 public:
  explicit Game(Options options = {});
  ~Game();

  TForm1& form() { return *form_; }
  TForm1* operator->() { return form_.get(); }
  platform::headless::HeadlessWindow window;
  platform::headless::RecordingAudio audio{window};
  FakeSounds sounds;

  std::uint64_t now() { return window.now_ms(); }
  // Lets `ms` milliseconds pass, firing every timer at its due time.
  void advance(std::uint64_t ms) {
    advance_clock(window, *form_, ms, [this] { drain(); });
  }
  // Runs until `predicate` holds, at most `limit_ms`; returns whether it came true.
  template <class P>
  bool advance_until(P predicate, std::uint64_t limit_ms, std::uint64_t step_ms = 1) {
    for (std::uint64_t t = 0; t < limit_ms; t += step_ms) {
      if (predicate()) return true;
      advance(step_ms);
    }
    return predicate();
  }
  void move(int x, int y);
  // Moves the pointer to (x, y) in steps of at most `step` pixels per axis, as a hand does.
  void glide(int x, int y, int step = 8);
  // Where the last pointer move delivered to the window put the pointer (client coordinates).
  platform::Point pointer{-1, -1};
  void press(int x, int y, int clicks = 1);
  void release(int x, int y);
  void click(int x, int y);
  void resize(int w, int h);
  void send(const platform::Event& e);
  // Clicks the launch button and lets the three-second countdown run to the launch.
  void launch();
  bool paint() { return form_->paint_if_changed(); }
  // The painted frame's pixel at (x, y) as 0xRRGGBB.
  std::uint32_t pixel(int x, int y);

 private:
  void drain();
  std::unique_ptr<CurrentDirectory> cwd_;
  std::unique_ptr<TForm1> form_;
};

// The message of the OpenError that ends building the game window, or "" when it is built.
std::string creation_failure(Options options);

using PointerCall = platform::headless::HeadlessWindow::PointerCall;
// The game's calls on the pointer of one kind, in order.
std::vector<PointerCall> calls_of(const Game& game, PointerCall::Kind kind);
// Where the game warped the pointer to, in order.
std::vector<platform::Point> warps(const Game& game);

}  // namespace za_test
