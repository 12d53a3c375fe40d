// The form shell: the one window's element owner. It lays elements out by their alignment and
// reports a failing handler in a message box; its loop hands the mouse to the input router,
// time to the timer schedule and changes to the painter.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scene/input_router.h"
#include "scene/layers.h"
#include "scene/painter.h"
#include "scene/picture.h"
#include "scene/picture_prefetch.h"
#include "scene/random.h"
#include "scene/timer_schedule.h"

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
  std::filesystem::path program_file;   // the full name of the program file
  PicturePrefetch* pictures = nullptr;  // begun before the form (a first frame's pictures), or the form's own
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

  // The form's clock: while the loop catches up with what fell due since it last woke, the
  // moment the handler at hand was due (a timer's due time, an event's stamp).
  std::uint64_t now() const { return acting_at_ ? *acting_at_ : window_.now_ms(); }
  platform::Window& window() { return window_; }
  platform::Audio& audio() { return audio_; }
  SoundLoader& sounds() { return sounds_; }
  const std::filesystem::path& program_file() const { return program_file_; }
  // The design font of the labels, picked once.
  const Font& design_font(const std::string& family, bool bold, int pixel_size);

  Random random;
  // The game's picture files, decoded ahead of time where the game says what comes next.
  PicturePrefetch& pictures() { return pictures_; }

  // Elements register themselves, in creation order.
  void adopt(Element& e) { layers_.elements.push_back(&e); }
  void adopt(Timer& t) { schedule_.adopt(t); }
  int adopt(SoundPlayer& s) {
    sounds_players_.push_back(&s);
    return static_cast<int>(sounds_players_.size()) - 1;
  }
  const std::vector<Element*>& elements() const { return layers_.elements; }
  const std::vector<Timer*>& timers() const { return schedule_.timers(); }
  const std::vector<SoundPlayer*>& sound_players() const { return sounds_players_; }
  Element* find_element(const std::string& name) const;
  Timer* find_timer(const std::string& name) const;
  SoundPlayer* find_sound_player(const std::string& name) const;

  // Runs one handler; a failure is shown in a message box and ends only that handler.
  void guarded(const std::function<void()>& handler);
  // Called after every handler has run (for checking the game's invariants in tests).
  std::function<void()> AfterHandler;

  // The event loop, in pieces the headless tests drive one by one.
  // Handles one event, once the calls owed by unseen timers are made up.
  void dispatch(const platform::Event& e);
  // Fires every timer that is due, in the order they fell due (all of them, or only those
  // whose calls were waiting unseen).
  void run_due_timers(bool only_unseen = false);
  // The next timer, clip frame or paced present that is due.
  std::optional<std::uint64_t> next_deadline() const;
  // The same, but for the timers: when something may come into sight.
  std::optional<std::uint64_t> next_sight() const;
  // Paints and presents every rectangle whose look changed, now; false if none did. In bands,
  // a fresh framebuffer is painted one band of rows at a time, a band a call (painter.h).
  bool paint_if_changed(bool in_bands = false);
  // The same in bands, unless the window has presented in this refresh period already: then
  // the changes wait for the next period, which next_deadline() includes.
  bool paint_paced();
  static constexpr int kPixelsPerFreshBand = Painter::kPixelsPerFreshBand;
  // One turn of the loop: paint (paced), sleep until an event or a deadline, then everything
  // that fell due by then in the order it fell due: events by their stamps, timer calls by
  // their due times, each seeing the form's clock at its own moment.
  void turn();
  // When the loop wakes. Once a frame is presented in a refresh period nothing more is shown
  // in it, so what falls due later in the period (input too) waits for the next one, and the
  // loop wakes once a refresh while frames flow. EachDeadline wakes for every deadline and
  // every event as it comes, which shows what waking once a refresh must not change.
  enum class Wakeups { EachRefresh, EachDeadline };
  Wakeups wakeups = Wakeups::EachRefresh;
  void run();
  bool closed() const { return closed_; }
  // Lays the elements out for the current client size, then calls OnResize.
  void realign();

  // Mouse routing state, for tests.
  Element* element_under_pointer() const { return router_.hover(); }
  Element* capturing_element() const { return router_.capture(); }

 protected:
  // Called once the derived form has built all its elements.
  void finish_creation();

 private:
  platform::Window& window_;
  platform::Audio& audio_;
  SoundLoader& sounds_;
  std::filesystem::path program_file_;
  platform::Size client_;

  Layers layers_;
  TimerSchedule schedule_;
  std::vector<SoundPlayer*> sounds_players_;
  std::unique_ptr<Font> font_;
  std::unique_ptr<PicturePrefetch> own_pictures_;
  PicturePrefetch& pictures_;
  InputRouter router_{*this, layers_};
  Painter painter_{window_, layers_};
  bool closed_ = false;
  std::optional<std::uint64_t> acting_at_;  // the form's clock while the loop catches up
  std::uint64_t acted_at_ = 0;              // the latest moment handled; the clock never goes back
  std::deque<platform::Event> taken_;       // events taken this turn, not yet handled
};

}  // namespace scene
