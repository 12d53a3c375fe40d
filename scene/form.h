// The form shell: the one window's element owner. It lays elements out by their alignment,
// paints them in creation order (only when something visible changed), routes the mouse,
// runs the timers on time, and reports a failing handler in a message box.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scene/picture.h"
#include "scene/random.h"

namespace scene {

class Element;
class Timer;
class SoundPlayer;
class SoundLoader;
class Animate;
class Font;

// What the form needs from the world around it.
struct Services {
  platform::Window& window;
  platform::Audio& audio;
  SoundLoader& sounds;
  std::filesystem::path program_file;  // the full name of the program file
};

class Form {
 public:
  explicit Form(Services services);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  std::string Caption;
  SDL_Color Color{240, 240, 240, 255};
  std::function<void()> OnResize;

  // Outer size, frame included.
  int Width();
  int Height();
  int ClientWidth() { return client_.w; }
  int ClientHeight() { return client_.h; }

  std::uint64_t now() const { return window_.now_ms(); }
  platform::Window& window() { return window_; }
  platform::Audio& audio() { return audio_; }
  SoundLoader& sounds() { return sounds_; }
  const std::filesystem::path& program_file() const { return program_file_; }
  // The design font of the labels, picked once.
  const Font& design_font(const std::string& family, bool bold, int pixel_size);

  Random random;

  // Elements register themselves, in creation order.
  void adopt(Element& e) { elements_.push_back(&e); }
  void adopt(Timer& t) { timers_.push_back(&t); }
  int adopt(SoundPlayer& s) {
    sounds_players_.push_back(&s);
    return static_cast<int>(sounds_players_.size()) - 1;
  }
  const std::vector<Element*>& elements() const { return elements_; }
  const std::vector<Timer*>& timers() const { return timers_; }
  const std::vector<SoundPlayer*>& sound_players() const { return sounds_players_; }
  Element* find_element(const std::string& name) const;
  Timer* find_timer(const std::string& name) const;
  SoundPlayer* find_sound_player(const std::string& name) const;

  // Runs one handler; a failure is shown in a message box and ends only that handler.
  void guarded(const std::function<void()>& handler);
  // Called after every handler has run (for checking the game's invariants in tests).
  std::function<void()> AfterHandler;

  // The event loop, in pieces the headless tests drive one by one.
  void dispatch(const platform::Event& e);
  void run_due_timers();
  std::optional<std::uint64_t> next_deadline() const;
  bool paint_if_changed();
  void run();
  bool closed() const { return closed_; }
  // Lays the elements out for the current client size, then calls OnResize.
  void realign();
  // The last painted frame of the client area.
  SDL_Surface* frame() { return frame_.get(); }

  // Mouse routing state, for tests.
  Element* element_under_pointer() const { return hover_; }
  Element* capturing_element() const { return capture_; }

 protected:
  // Called once the derived form has built all its elements.
  void finish_creation();

 private:
  Element* topmost(int x, int y, bool enabled_only) const;
  void set_hover(Element* e);
  void mouse_move(int x, int y);
  void mouse_down(const platform::Event& e);
  void mouse_up(const platform::Event& e);

  platform::Window& window_;
  platform::Audio& audio_;
  SoundLoader& sounds_;
  std::filesystem::path program_file_;
  platform::Size client_;

  std::vector<Element*> elements_;
  std::vector<Animate*> animations_;
  std::vector<Timer*> timers_;
  std::vector<SoundPlayer*> sounds_players_;
  std::unique_ptr<Font> font_;

  Element* hover_ = nullptr;
  Element* capture_ = nullptr;
  bool press_is_click_ = false;

  SurfacePtr frame_;
  std::vector<std::int64_t> painted_look_;
  std::vector<std::int64_t> look_;
  bool must_paint_ = true;
  bool closed_ = false;
};

}  // namespace scene
