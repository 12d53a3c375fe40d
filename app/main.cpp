// Zorvan_Attack: creates the game window Form1, runs its event loop until the window closes.
#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "data/builtin.h"
#include "game/zorvan_attack.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_window.h"
#include "scene/sound_loader.h"

namespace {

std::filesystem::path program_file(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self;
  return std::filesystem::absolute(argv0, ec);
}

std::unique_ptr<platform::Audio> open_sound_device() {
  try {
    return std::make_unique<platform::sdl::SdlAudio>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Zorvan Attack: no sound device (%s); playing silent\n", e.what());
    return std::make_unique<platform::SilentAudio>();
  }
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  if (SDL_Init(0) != 0) {
    std::fprintf(stderr, "Zorvan Attack: %s\n", SDL_GetError());
    return 1;
  }
  int status = 0;
  try {
    scene::Picture icon = scene::decode_picture(data::Icon(), ".bmp");
    platform::sdl::SdlWindow window({.title = "Zorvan Attack", .client = {640, 460}, .position = {0, 0}, .icon = icon.surface()});
    auto audio = open_sound_device();
    scene::Mp3Loader sounds;
    try {
      TForm1 form({window, *audio, sounds, program_file(argv[0])});
      Form1 = &form;
      window.show();
      form.run();
      Form1 = nullptr;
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
