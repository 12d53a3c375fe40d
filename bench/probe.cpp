// The probe's decorators: a window that sees every wake-up, every event taken and every
// present; a sound device that notes the first play; a loader that sums the decoded sound;
// and a wrapper round each timer's handler that notes when each tick fired against when it
// was due. The game's own objects do all the work, in the same order as without the probe.
#include "bench/probe.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/record.h"
#include "scene/element.h"
#include "scene/form.h"
#include "scene/sound_loader.h"
#include "scene/timer.h"

namespace bench {

namespace {

// One timer's ticks against its schedule. A run is what the timer does between turns of the
// loop that find it off; its ticks are due at anchor + k * interval, the anchor being the first
// tick's due time less one interval (when it was switched on), so ticks lost to a stall show up
// as a count short of the schedule. Lateness is measured against the tick's own due time (not
// for calls that waited unseen); a tick more than a period late makes the timer start a fresh
// period, counted as a slip.
struct TimerWatch {
  scene::Timer* timer = nullptr;
  bool new_run = true;
  std::int64_t anchor_ms = 0;
  std::int64_t last_due_ms = 0;
  std::uint32_t run_interval = 0;
  Histogram late;
  std::uint64_t late_over_2ms = 0;
  std::uint64_t slips = 0;
  std::int64_t handler_max_ns = 0;
};

}  // namespace

struct Probe::State {
  std::string path;
  std::int64_t main_ns = mono_ns();
  std::mutex marks_lock;
  std::vector<std::pair<std::string, std::int64_t>> marks;
  std::int64_t first_present_ns = 0;
  std::int64_t first_play_ns = 0;
  std::int64_t decoded_bytes = 0;
  std::vector<std::shared_ptr<const platform::Pcm>> loaded;  // until the form is built
  std::int64_t loading_ns = 0;  // spent in the sound loader while the form was built
  std::int64_t presents = 0;
  std::int64_t wakeups = 0;
  std::int64_t cut_ms = 0;  // when the loop last stopped taking events, on the game's clock
  platform::Window* window = nullptr;
  scene::Form* form = nullptr;
  const scene::Element* player = nullptr;
  const scene::Element* arena = nullptr;
  std::vector<TimerWatch> timers;
  PointerLatency pointer;
  std::vector<std::string> snapshots;

  // Where the time of each turn of the loop goes: from waking up to sleeping again.
  struct Turn {
    std::int64_t at_ms = 0, busy_ns = 0, dispatch_ns = 0, handlers_ns = 0, present_ns = 0, overslept_ms = 0;
  };
  std::int64_t woke_ns = 0, cut_ns = 0;
  Turn turn;
  Histogram busy;
  Histogram overslept;  // how long after its deadline a wait came back
  std::array<Turn, 5> worst{};
  void end_turn(std::int64_t now_ns);
  std::string turns_json() const;

  std::unique_ptr<platform::Window> window_probe;
  std::unique_ptr<platform::Audio> audio_probe;
  std::unique_ptr<scene::SoundLoader> loader_probe;

  void loop_turn();
  void tick(TimerWatch& w);
  std::string snapshot_json();
  std::string peek_json();
  std::optional<std::array<int, 2>> ship();
};

namespace {

class ProbeWindow final : public platform::Window {
 public:
  ProbeWindow(platform::Window& inner, Probe::State& s) : inner_(inner), s_(s) {}

  std::uint64_t now_ms() override { return inner_.now_ms(); }
  std::optional<platform::Event> wait_event(std::optional<std::uint64_t> deadline, std::uint64_t input_from) override {
    s_.end_turn(mono_ns());
    s_.loop_turn();
    auto e = inner_.wait_event(deadline, input_from);
    s_.woke_ns = mono_ns();
    s_.turn = {};
    s_.turn.at_ms = static_cast<std::int64_t>(inner_.now_ms());
    if (!e && deadline) {
      s_.turn.overslept_ms = std::max<std::int64_t>(0, s_.turn.at_ms - static_cast<std::int64_t>(*deadline));
      s_.overslept.add_ns(s_.turn.overslept_ms * 1000000);
    }
    return taken(std::move(e));
  }
  std::optional<platform::Event> poll_event() override { return taken(inner_.poll_event()); }
  platform::Size client_size() override { return inner_.client_size(); }
  int device_scale() override { return inner_.device_scale(); }
  platform::Size outer_size() override { return inner_.outer_size(); }
  platform::Point client_origin() override { return inner_.client_origin(); }
  void confine_pointer(const platform::Rect& screen) override { inner_.confine_pointer(screen); }
  void release_pointer() override { inner_.release_pointer(); }
  void warp_pointer(platform::Point screen) override { inner_.warp_pointer(screen); }
  SDL_Surface* canvas() override { return inner_.canvas(); }
  double refresh_period_ms() override { return inner_.refresh_period_ms(); }
  void present(const std::vector<platform::Rect>& changed) override {
    const std::int64_t begin = mono_ns();
    inner_.present(changed);
    const std::int64_t end = mono_ns();
    s_.turn.present_ns += end - begin;
    if (s_.first_present_ns == 0) s_.first_present_ns = end;
    ++s_.presents;
    s_.pointer.presented(s_.ship(), end);
  }
  void alert(const std::string& title, const std::string& text) override { inner_.alert(title, text); }

 private:
  std::optional<platform::Event> taken(std::optional<platform::Event> e) {
    if (!e) {
      s_.cut_ms = static_cast<std::int64_t>(inner_.now_ms());
      s_.cut_ns = mono_ns();
      s_.turn.dispatch_ns = s_.cut_ns - s_.woke_ns;
    } else if (e->kind == platform::EventKind::MouseMove)
      s_.pointer.taken(e->x, e->y);
    return e;
  }
  platform::Window& inner_;
  Probe::State& s_;
};

class ProbeAudio final : public platform::Audio {
 public:
  ProbeAudio(platform::Audio& inner, Probe::State& s) : inner_(inner), s_(s) {}
  void play(int voice, std::shared_ptr<const platform::Pcm> track, std::size_t from_frame,
            std::uint64_t due_ms) override {
    if (s_.first_play_ns == 0) s_.first_play_ns = mono_ns();
    inner_.play(voice, std::move(track), from_frame, due_ms);
  }
  void stop(int voice) override { inner_.stop(voice); }

 private:
  platform::Audio& inner_;
  Probe::State& s_;
};

class ProbeLoader final : public scene::SoundLoader {
 public:
  ProbeLoader(scene::SoundLoader& inner, Probe::State& s) : inner_(inner), s_(s) {}
  std::shared_ptr<const platform::Pcm> load(const std::filesystem::path& file) override {
    const std::int64_t start = mono_ns();
    auto pcm = inner_.load(file);
    s_.loading_ns += mono_ns() - start;
    if (pcm) s_.loaded.push_back(pcm);  // counted once the form has told each what it keeps
    return pcm;
  }

 private:
  scene::SoundLoader& inner_;
  Probe::State& s_;
};

}  // namespace

void Probe::State::loop_turn() {
  ++wakeups;
  for (TimerWatch& w : timers)
    if (!w.timer->Enabled || w.timer->Interval == 0u) w.new_run = true;
  if (snapshot_requested()) {
    snapshots.push_back(snapshot_json());
    write_file(path + ".live", snapshots.back());
  } else if (peek_requested()) {
    write_file(path + ".live", peek_json());
  }
}

void Probe::State::end_turn(std::int64_t now_ns) {
  if (woke_ns == 0) return;
  turn.busy_ns = now_ns - woke_ns;
  busy.add_ns(turn.busy_ns);
  auto least =
      std::min_element(worst.begin(), worst.end(), [](const Turn& a, const Turn& b) { return a.busy_ns < b.busy_ns; });
  if (turn.busy_ns > least->busy_ns) *least = turn;
}

std::string Probe::State::turns_json() const {
  std::string list = "[";
  bool first = true;
  for (const Turn& t : worst) {
    if (t.busy_ns == 0) continue;
    Json j;
    j.num("at_ms", t.at_ms)
        .num("busy_ms", static_cast<double>(t.busy_ns) / 1e6)
        .num("events_ms", static_cast<double>(t.dispatch_ns) / 1e6)
        .num("timers_ms", static_cast<double>(t.handlers_ns) / 1e6)
        .num("present_ms", static_cast<double>(t.present_ns) / 1e6)
        .num("overslept_ms", t.overslept_ms);
    list += (first ? "" : ",") + j.str();
    first = false;
  }
  Json j;
  j.raw("busy", busy.json()).raw("overslept", overslept.json()).raw("worst", list + "]");
  return j.str();
}

void Probe::State::tick(TimerWatch& w) {
  scene::Timer& t = *w.timer;
  const auto now = static_cast<std::int64_t>(window->now_ms());
  const auto interval = static_cast<std::int64_t>(static_cast<std::uint32_t>(t.Interval));
  // The timer has already set its next due time: this tick was due one interval before it.
  const std::int64_t due_now = t.due() ? static_cast<std::int64_t>(*t.due()) - interval : now;
  std::int64_t scheduled = due_now;
  if (w.new_run || w.run_interval != t.Interval) {
    w.anchor_ms = due_now - interval;
    w.run_interval = t.Interval;
    w.new_run = false;
  } else if (due_now != w.last_due_ms + interval) {
    scheduled = w.last_due_ms + interval;  // this tick came more than a period late
    ++w.slips;
  }
  w.last_due_ms = due_now;
  // A call made up after waiting unseen (the hidden mine's turns) is late by design; only the
  // count says whether it kept its time.
  if (t.may_wait()) return;
  const std::int64_t late = now - scheduled;
  w.late.add_ns(late * 1000000);
  if (late > 2) ++w.late_over_2ms;
}

std::string Probe::State::peek_json() {
  Json j;
  j.num("signals", snapshot_signals())
      .num("peeks", peek_signals())
      .boolean("playing", player != nullptr && player->Visible);
  return j.str();
}

std::optional<std::array<int, 2>> Probe::State::ship() {
  if (player == nullptr || arena == nullptr || !player->Visible) return std::nullopt;
  return std::array<int, 2>{arena->Left + player->Left + player->Width / 2,
                            arena->Top + player->Top + player->Height / 2};
}

std::string Probe::State::snapshot_json() {
  Json timers_json;
  for (const TimerWatch& w : timers) {
    Json t;
    t.num("ticks", static_cast<std::int64_t>(w.timer->ticks()))
        .boolean("running", !w.new_run && w.timer->Enabled)
        .num("anchor_ms", w.anchor_ms)
        .num("interval_ms", static_cast<std::int64_t>(static_cast<std::uint32_t>(w.timer->Interval)));
    timers_json.raw(w.timer->Name(), t.str());
  }
  Json j;
  j.num("ns", mono_ns())
      .num("signals", snapshot_signals())
      .num("peeks", peek_signals())
      .boolean("playing", player != nullptr && player->Visible)
      .num("cut_ms", cut_ms)
      .num("presents", presents)
      .num("wakeups", wakeups)
      .raw("pointer", pointer.take_json())
      .raw("timers", timers_json.str());
  return j.str();
}

Probe::Probe() : s_(std::make_unique<State>()) {
  s_->path = report_path();
  if (s_->path.empty()) return;
  install_snapshot_signal();
}

Probe::~Probe() = default;

void Probe::reached(const char* step) {
  const std::lock_guard hold(s_->marks_lock);  // the sound device opens on a thread of its own
  if (!s_->path.empty()) s_->marks.emplace_back(step, mono_ns());
}

platform::Window& Probe::window(platform::Window& w) {
  if (s_->path.empty()) return w;
  s_->window = &w;
  s_->pointer.install();
  s_->window_probe = std::make_unique<ProbeWindow>(w, *s_);
  return *s_->window_probe;
}

std::function<void(std::span<const std::int16_t>)> Probe::listener() {
  if (s_->path.empty()) return {};
  return [](std::span<const std::int16_t> block) { hear(block); };
}

platform::Audio& Probe::audio(platform::Audio& a) {
  if (s_->path.empty()) return a;
  s_->audio_probe = std::make_unique<ProbeAudio>(a, *s_);
  return *s_->audio_probe;
}

scene::SoundLoader& Probe::sounds(scene::SoundLoader& l) {
  if (s_->path.empty()) return l;
  s_->loader_probe = std::make_unique<ProbeLoader>(l, *s_);
  return *s_->loader_probe;
}

void Probe::built(scene::Form& form) {
  if (s_->path.empty()) return;
  // A streamed track counts the most it holds at once.
  for (const auto& pcm : s_->loaded)
    s_->decoded_bytes += static_cast<std::int64_t>(pcm->stream ? pcm->stream->most_bytes()
                                                               : pcm->samples.size() * sizeof(std::int16_t));
  s_->loaded.clear();
  s_->form = &form;
  s_->player = form.find_element("Player");
  s_->arena = form.find_element("Arena");
  s_->timers.reserve(form.timers().size());
  for (scene::Timer* t : form.timers()) {
    TimerWatch watch;
    watch.timer = t;
    s_->timers.push_back(watch);
    const std::size_t index = s_->timers.size() - 1;
    auto handler = std::move(t->OnTimer);
    State* s = s_.get();
    t->OnTimer = [s, index, handler = std::move(handler)] {
      s->tick(s->timers[index]);
      const std::int64_t start = mono_ns();
      if (handler) handler();
      const std::int64_t spent = mono_ns() - start;
      s->turn.handlers_ns += spent;
      s->timers[index].handler_max_ns = std::max(s->timers[index].handler_max_ns, spent);
    };
  }
}

void Probe::ended(scene::Form&) {
  if (s_->path.empty() || s_->form == nullptr) return;
  State& s = *s_;
  if (snapshot_requested()) s.snapshots.push_back(s.snapshot_json());  // asked for just before the end
  Json marks;
  {
    const std::lock_guard hold(s.marks_lock);
    for (const auto& [step, ns] : s.marks) marks.num(step, ns);
  }
  Json timers;
  for (const TimerWatch& w : s.timers) {
    Json t;
    t.num("ticks", static_cast<std::int64_t>(w.timer->ticks()))
        .raw("late", w.late.json())
        .num("late_over_2ms", static_cast<std::int64_t>(w.late_over_2ms))
        .num("slips", static_cast<std::int64_t>(w.slips))
        .num("handler_max_ms", static_cast<double>(w.handler_max_ns) / 1e6);
    timers.raw(w.timer->Name(), t.str());
  }
  std::string snapshots = "[";
  for (std::size_t i = 0; i < s.snapshots.size(); ++i) snapshots += (i ? "," : "") + s.snapshots[i];
  snapshots += "]";
  Json j;
  j.raw("program", "\"game\"")
      .num("main_ns", s.main_ns)
      .raw("marks", marks.str())
      .num("first_present_ns", s.first_present_ns)
      .num("first_play_ns", s.first_play_ns)
      .num("first_sound_ns", first_sound_ns())
      .num("decoded_sound_bytes", s.decoded_bytes)
      .num("sound_loading_ms", static_cast<double>(s.loading_ns) / 1e6)
      .num("peak_rss_kib", static_cast<std::int64_t>(peak_rss_kib()))
      .num("presents", s.presents)
      .num("wakeups", s.wakeups)
      .raw("timers", timers.str())
      .raw("turns", s.turns_json())
      .raw("snapshots", snapshots)
      .raw("pointer", s.pointer.take_json());
  write_file(s.path, j.str());
}

}  // namespace bench
