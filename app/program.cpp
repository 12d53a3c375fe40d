// Creates the game window Form1 and runs its event loop until the window closes. Tracks decode
// behind the window; the sound device plays only what is decoded. Without a sound device the
// game runs silent, saying so once on stderr.
#include "app/program.h"

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "data/builtin.h"
#include "game/zorvan_attack.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_window.h"
#include "scene/background_sounds.h"

namespace app {

namespace {

std::filesystem::path program_file(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self;
  return std::filesystem::absolute(argv0, ec);
}

std::unique_ptr<platform::Audio> open_sound_device(platform::sdl::SdlAudio::Listener listener) {
  try {
    return std::make_unique<platform::sdl::SdlAudio>(std::move(listener));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Zorvan Attack: no sound device (%s); playing silent\n", e.what());
    return std::make_unique<platform::SilentAudio>();
  }
}

// Form1 names the game window for as long as it is open; this is the one place that sets it.
// No code reads it: it is kept as the name the game's structure gives its one window, for a debugger.
class Naming {
 public:
  explicit Naming(TForm1& form) { Form1 = &form; }
  ~Naming() { Form1 = nullptr; }
  Naming(const Naming&) = delete;
  Naming& operator=(const Naming&) = delete;
};

}  // namespace

int run(const char* argv0, Onlooker& onlooker) {
  if (SDL_Init(0) != 0) {
    std::fprintf(stderr, "Zorvan Attack: %s\n", SDL_GetError());
    return 1;
  }
  int status = 0;
  try {
    scene::BackgroundSounds sounds;
    sounds.expect(TForm1::SoundFiles());  // measured while the window opens
    scene::Picture icon = scene::decode_picture(data::Icon(), ".bmp");
    // The app id is the desktop entry's name (packaging/zorvan-attack.desktop).
    platform::sdl::SdlWindow window({.title = "Zorvan Attack",
                                     .client = {640, 460},
                                     .position = {0, 0},
                                     .icon = icon.surface(),
                                     .wayland_app_id = "zorvan-attack"});
    onlooker.reached("window_created");
    const auto audio = open_sound_device(onlooker.listener());
    onlooker.reached("audio_opened");
    try {
      TForm1 form({onlooker.window(window), onlooker.audio(*audio), onlooker.sounds(sounds), program_file(argv0)});
      onlooker.reached("form_built");
      onlooker.built(form);
      const Naming named(form);
      window.show();
      form.run();
      onlooker.ended(form);
    } catch (const scene::OpenError& e) {
      platform::sdl::report_startup_failure("Zorvan Attack", e.what());
      status = 1;
    }
  } catch (const platform::sdl::DisplayError& e) {
    std::fprintf(stderr, "Zorvan Attack: %s\n", e.what());
    status = 1;
  } catch (const std::exception& e) {
    platform::sdl::report_startup_failure("Zorvan Attack", e.what());
    status = 1;
  }
  SDL_Quit();
  return status;
}

int run(const char* argv0) {
  Onlooker nobody;
  return run(argv0, nobody);
}

}  // namespace app
