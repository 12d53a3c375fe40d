// A bare form on the headless platform, for testing the toolkit without the game.
#pragma once

#include "manual_clock.h"
#include "platform/headless/headless_window.h"
#include "scene/form.h"
#include "scene/image.h"
#include "scene/timer.h"
#include "scene/sound_loader.h"

namespace za_test {

class NoSounds final : public scene::SoundLoader {
 public:
  // Every load throws, whatever the path, so a test on this fixture has no sound data to play.
  std::shared_ptr<const platform::Pcm> load(const std::filesystem::path&) override { throw scene::SoundError("none"); }
};

// Makes finish_creation callable from a test, which first adds its own timers and images to the
// form and then calls it.
struct BareForm : scene::Form {
  explicit BareForm(platform::headless::HeadlessWindow& w, platform::Audio& a, scene::SoundLoader& s)
      : scene::Form({w, a, s, "/nowhere/Zorvan_Attack"}) {
    Caption = "Zorvan Attack";
  }
  using scene::Form::finish_creation;
};

// Member order matters: the form is built from references to window, audio and sounds, so they are
// declared before it and destroyed after it.
struct Toolkit {
  explicit Toolkit(int scale = 1) : window({640, 460}, scale) {}
  platform::headless::HeadlessWindow window;
  platform::SilentAudio audio;
  NoSounds sounds;
  BareForm form{window, audio, sounds};

  void drain() {
    while (auto e = window.poll_event()) form.dispatch(*e);
  }
  void advance(std::uint64_t ms) {
    advance_clock(window, form, ms, [this] { drain(); });
  }
  // Leaves the clock where it is; events already queued are dispatched too, until the queue is
  // empty.
  void send(const platform::Event& e) {
    window.push(e);
    drain();
  }
  void move(int x, int y) { send({.kind = platform::EventKind::MouseMove, .x = x, .y = y}); }
  // Only the button going down: a test that wants a whole click follows it with release at the
  // same point.
  void press(int x, int y, int clicks = 1) {
    send({.kind = platform::EventKind::MouseDown, .x = x, .y = y, .button = 1, .clicks = clicks});
  }
  void release(int x, int y) { send({.kind = platform::EventKind::MouseUp, .x = x, .y = y, .button = 1}); }
};

}  // namespace za_test
