// Creates the game window Form1 and runs its event loop until the window closes. Tracks decode
// behind the window; the sound device plays only what is decoded. The sound device is opened
// on a thread of its own once the first frame is on screen (a sound server can take longer to
// answer than the window takes to paint); the music plays into a stand-in until then and goes
// on from where it would be by now. Without a sound device the game runs silent, saying so
// once on stderr.
#include "app/program.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/builtin.h"
#include "game/zorvan_attack.h"
#include "platform/deferred_audio.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_window.h"
#include "scene/background_sounds.h"
#include "scene/picture_prefetch.h"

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

// Opens the sound device on a thread of its own while the window opens, and hands it to the
// stand-in the game plays into; then, once told to (or, should no frame come, a second after
// start-up began), lets the tracks decode. The device is opened at once rather than after the
// first frame: a sound server's stream plays its first buffers with less delay than it settles
// to, so music started on a fresh stream would run ahead of its cues by that difference.
class SoundDeviceOpener {
 public:
  SoundDeviceOpener(platform::DeferredAudio& audio, scene::BackgroundSounds& sounds, Onlooker& onlooker)
      : thread_([this, &audio, &sounds, &onlooker, listener = onlooker.listener()]() mutable {
          audio.hand_over(open_sound_device(std::move(listener)));
          onlooker.reached("audio_opened");
          {
            std::unique_lock hold(lock_);
            asked_.wait_for(hold, std::chrono::seconds(1), [this] { return state_ != State::Waiting; });
            if (state_ == State::Cancelled) return;
            state_ = State::Decoding;
          }
          sounds.go();
        }) {}
  ~SoundDeviceOpener() {
    cancel();
    thread_.join();
  }
  SoundDeviceOpener(const SoundDeviceOpener&) = delete;
  SoundDeviceOpener& operator=(const SoundDeviceOpener&) = delete;

  // The first frame is on screen: the tracks may decode.
  void first_frame_shown() { decide(State::Decoding); }
  // Start-up failed: no track is decoded for it.
  void cancel() { decide(State::Cancelled); }

 private:
  enum class State { Waiting, Decoding, Cancelled };
  void decide(State state) {
    {
      const std::lock_guard hold(lock_);
      if (state_ != State::Waiting) return;
      state_ = state;
    }
    asked_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable asked_;
  State state_ = State::Waiting;
  std::thread thread_;  // last: it starts once the rest is set up
};

// The game window as the form sees it, calling `first_frame` once the first frame is on screen.
class FirstFrameWatch final : public platform::Window {
 public:
  FirstFrameWatch(platform::Window& inner, std::function<void()> first_frame)
      : inner_(inner), first_frame_(std::move(first_frame)) {}

  std::uint64_t now_ms() override { return inner_.now_ms(); }
  std::optional<platform::Event> wait_event(std::optional<std::uint64_t> deadline, std::uint64_t input_from) override {
    return inner_.wait_event(deadline, input_from);
  }
  std::optional<platform::Event> poll_event() override { return inner_.poll_event(); }
  platform::Size client_size() override { return inner_.client_size(); }
  int device_scale() override { return inner_.device_scale(); }
  platform::Size outer_size() override { return inner_.outer_size(); }
  platform::Point client_origin() override { return inner_.client_origin(); }
  void confine_pointer(const platform::Rect& screen) override { inner_.confine_pointer(screen); }
  void release_pointer() override { inner_.release_pointer(); }
  void warp_pointer(platform::Point screen) override { inner_.warp_pointer(screen); }
  SDL_Surface* canvas() override { return inner_.canvas(); }
  void present(const std::vector<platform::Rect>& changed) override {
    inner_.present(changed);
    if (first_frame_) std::exchange(first_frame_, nullptr)();
  }
  double refresh_period_ms() override { return inner_.refresh_period_ms(); }
  void alert(const std::string& title, const std::string& text) override { inner_.alert(title, text); }

 private:
  platform::Window& inner_;
  std::function<void()> first_frame_;
};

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
  // A picture, a second of music or a sound file's bytes each get pages of their own, handed
  // back when they are freed. Left to itself, the allocator raises this bound to the largest
  // block freed so far, and the next ones then stay in heaps that do not shrink: 3 MB more.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  if (SDL_Init(0) != 0) {
    std::fprintf(stderr, "Zorvan Attack: %s\n", SDL_GetError());
    return 1;
  }
  int status = 0;
  // Fontconfig reads its configuration and caches while SDL opens the window, rather than
  // when the status strip's font is first looked up, just before the first frame.
  std::jthread fonts([] { FcInit(); });
  try {
    const std::filesystem::path program = program_file(argv0);
    // The first frame's pictures decode while the window opens; what shows after them is read
    // ahead only once that frame is on screen.
    scene::PicturePrefetch pictures;
    TForm1::FirstPictures(pictures, program);
    pictures.hold();
    scene::BackgroundSounds sounds;
    sounds.expect(TForm1::SoundFiles());  // measured while the window opens
    scene::Picture icon = scene::decode_picture(data::Icon(), ".bmp");
    onlooker.reached("window_opening");
    // The app id is the desktop entry's name (packaging/zorvan-attack.desktop).
    platform::sdl::SdlWindow window({.title = "Zorvan Attack",
                                     .client = {640, 460},
                                     .position = {0, 0},
                                     .icon = icon.surface(),
                                     .wayland_app_id = "zorvan-attack"});
    onlooker.reached("window_created");
    fonts.join();
    platform::DeferredAudio audio(window);  // on the clock the cues are due on
    sounds.hold();  // the first frame is painted before the tracks take their share of the processor
    SoundDeviceOpener opener(audio, sounds, onlooker);
    FirstFrameWatch watched(window, [&opener, &sounds, &pictures] {
      sounds.go();
      pictures.go();
      opener.first_frame_shown();
    });
    try {
      TForm1 form({onlooker.window(watched), onlooker.audio(audio), onlooker.sounds(sounds), program, &pictures});
      onlooker.reached("form_built");
      onlooker.built(form);
      const Naming named(form);
      window.show();
      form.run();
      onlooker.ended(form);
    } catch (const scene::OpenError& e) {
      opener.cancel();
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
