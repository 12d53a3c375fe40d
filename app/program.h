// The program's whole life: SDL, the game window Form1 on its sound device and sound loader,
// the event loop until the window closes, and start-up failures reported as a player sees
// them. app/main.cpp is this and nothing else; the benchmark runs the same function with an
// onlooker of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/platform.h"
#include "scene/sound_loader.h"

namespace scene {
class Form;
}

namespace app {

// Stands between the program and what it runs on: it may look on as start-up goes and stand
// in front of the window, the sound device and the loader. The shipped program's onlooker
// changes nothing.
class Onlooker {
 public:
  virtual ~Onlooker() = default;
  // Start-up reached a named step: "window_opening" (the sound files are being measured and the
  // icon is decoded), "window_created", "form_built", and "audio_opened" (after
  // the first frame, from the thread that opens the sound device).
  virtual void reached(const char* /*step*/) {}
  // Called with every block on its way to the sound device, on the device's own thread;
  // empty for none.
  virtual std::function<void(std::span<const std::int16_t>)> listener() { return {}; }
  // What the game is given in place of its window, sound device and loader.
  virtual platform::Window& window(platform::Window& w) { return w; }
  virtual platform::Audio& audio(platform::Audio& a) { return a; }
  virtual scene::SoundLoader& sounds(scene::SoundLoader& s) { return s; }
  // The game window is built and about to be shown; it has closed and is about to go.
  virtual void built(scene::Form& /*form*/) {}
  virtual void ended(scene::Form& /*form*/) {}
};

// Runs the game from the directory the program file `argv0` lies in (resolved through
// /proc/self/exe); returns the process's exit status.
int run(const char* argv0, Onlooker& onlooker);
int run(const char* argv0);

}  // namespace app
