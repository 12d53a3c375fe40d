// Zorvan_Attack: creates the game window Form1, runs its event loop until the window closes.
#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/background_sounds.h"
#include "data/builtin.h"
#include "game/zorvan_attack.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_window.h"
#include "scene/sound_loader.h"

#ifdef ZA_BENCH_PROBE
#include "bench/probe.h"
#else
namespace bench {
// The shipped program measures nothing: each probe point hands its argument straight back.
struct Probe {
  void mark(const char*) {}
  platform::Window& window(platform::Window& w) { return w; }
  platform::Audio& audio(platform::Audio& a) { return a; }
  scene::SoundLoader& sounds(scene::SoundLoader& s) { return s; }
  void watch(scene::Form&) {}
  void report() {}
};
}  // namespace bench
#endif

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
  bench::Probe probe;
  if (SDL_Init(0) != 0) {
    std::fprintf(stderr, "Zorvan Attack: %s\n", SDL_GetError());
    return 1;
  }
  int status = 0;
  try {
    scene::Picture icon = scene::decode_picture(data::Icon(), ".bmp");
    platform::sdl::SdlWindow window({.title = "Zorvan Attack", .client = {640, 460}, .position = {0, 0}, .icon = icon.surface()});
    probe.mark("window_created");
    auto audio = open_sound_device();
    probe.mark("audio_opened");
    // Tracks decode behind the window; the sound device plays only what is decoded.
    auto* device = dynamic_cast<platform::sdl::SdlAudio*>(audio.get());
    app::BackgroundSounds sounds([device](const std::shared_ptr<const platform::Pcm>& track, auto written) {
      if (device != nullptr) device->follow(track, std::move(written));
    });
    try {
      TForm1 form({probe.window(window), probe.audio(*audio), probe.sounds(sounds), program_file(argv[0])});
      probe.mark("form_built");
      probe.watch(form);
      Form1 = &form;
      window.show();
      form.run();
      probe.report();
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
