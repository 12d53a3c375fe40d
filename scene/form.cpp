#include "scene/form.h"

#include <algorithm>
#include <cmath>

#include "scene/animate.h"
#include "scene/element.h"
#include "scene/font.h"
#include "scene/sound_loader.h"
#include "scene/sound_player.h"
#include "scene/timer.h"

namespace scene {

Form::Form(Services services)
    : window_(services.window),
      audio_(services.audio),
      sounds_(services.sounds),
      program_file_(std::move(services.program_file)),
      client_(window_.client_size()),
      own_pictures_(services.pictures != nullptr ? nullptr : std::make_unique<PicturePrefetch>()),
      pictures_(services.pictures != nullptr ? *services.pictures : *own_pictures_) {}

Form::~Form() = default;

int Form::Width() { return window_.outer_size().w; }
int Form::Height() { return window_.outer_size().h; }

const Font& Form::design_font(const std::string& family, bool bold, int pixel_size) {
  if (!font_) font_ = std::make_unique<Font>(family, bold, pixel_size);
  return *font_;
}

Element* Form::find_element(const std::string& name) const {
  for (Element* e : layers_.elements)
    if (e->Name() == name) return e;
  return nullptr;
}

Timer* Form::find_timer(const std::string& name) const { return schedule_.find(name); }

SoundPlayer* Form::find_sound_player(const std::string& name) const {
  for (SoundPlayer* s : sounds_players_)
    if (s->Name() == name) return s;
  return nullptr;
}

void Form::finish_creation() {
  layers_.clips.clear();
  for (Element* e : layers_.elements)
    if (auto* a = dynamic_cast<Animate*>(e)) layers_.clips.push_back(a);
}

void Form::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    window_.alert(Caption, e.what());
  }
  if (AfterHandler) AfterHandler();
}

void Form::realign() {
  client_ = window_.client_size();
  int top = 0;
  int bottom = client_.h;
  for (Element* e : layers_.elements) {
    if (e->Align != Alignment::Bottom) continue;
    e->Left = 0;
    e->Width = client_.w;
    e->Top = bottom - e->Height;
    bottom -= e->Height;
  }
  for (Element* e : layers_.elements) {
    if (e->Align != Alignment::Client) continue;
    e->Left = 0;
    e->Top = top;
    e->Width = client_.w;
    e->Height = std::max(0, bottom - top);
  }
  if (OnResize) guarded(OnResize);
}

void Form::dispatch(const platform::Event& e) {
  using platform::EventKind;
  run_due_timers(true);  // what the input may show must have had its calls
  switch (e.kind) {
    case EventKind::MouseMove:
      router_.move(e.x, e.y);
      break;
    case EventKind::MouseDown:
      router_.press(e);
      break;
    case EventKind::MouseUp:
      router_.release(e);
      break;
    case EventKind::MouseLeave:
      router_.pointer_left();
      break;
    case EventKind::Resized:
      realign();
      break;
    case EventKind::FocusLost:
    case EventKind::Minimized:
      // Never keep the pointer locked in a window the player has left.
      window_.release_pointer();
      router_.drop_capture();
      break;
    case EventKind::FocusGained:
      break;
    case EventKind::Exposed:
      painter_.repaint_all();
      break;
    case EventKind::Quit:
      window_.release_pointer();
      closed_ = true;
      break;
  }
}

std::optional<std::uint64_t> Form::next_deadline() const {
  std::optional<std::uint64_t> next = schedule_.next_wake();
  const std::optional<std::uint64_t> other = next_sight();
  if (other && (!next || *other < *next)) next = other;
  return next;
}

std::optional<std::uint64_t> Form::next_sight() const {
  std::optional<std::uint64_t> next;
  auto consider = [&](std::optional<std::uint64_t> t) {
    if (t && (!next || *t < *next)) next = t;
  };
  for (const Animate* a : layers_.clips)
    if (a->Visible) consider(a->next_change());
  consider(painter_.due());
  consider(pictures_.look_again(now()));  // a sharper copy on its way to the screen
  return next;
}

void Form::run_due_timers(bool only_unseen) { schedule_.run_due(now(), only_unseen); }

bool Form::paint_if_changed(bool in_bands) { return painter_.paint_if_changed(client_, Color, in_bands); }

bool Form::paint_paced() { return painter_.paint_paced(client_, Color); }

void Form::turn() {
  paint_paced();
  const std::uint64_t input_from = wakeups == Wakeups::EachRefresh ? painter_.quiet_until() : 0;
  // Nothing that falls due in the rest of a refresh period that has shown its frame wakes the loop.
  std::optional<std::uint64_t> deadline = next_deadline();
  if (deadline && *deadline < input_from) deadline = input_from;
  auto e = window_.wait_event(deadline, input_from);
  for (; e; e = window_.poll_event()) taken_.push_back(*e);
  // The loop lets things wait a refresh at most; what is older than that came late because the
  // loop was held up (a message box, a stopped machine), and comes now, as it would have to a
  // loop woken late: a timer that fell more than a period behind fires once and starts afresh.
  const auto waited_ms = static_cast<std::uint64_t>(std::ceil(window_.refresh_period_ms()));
  const std::uint64_t woke = window_.now_ms();
  if (woke > waited_ms) acted_at_ = std::max(acted_at_, woke - waited_ms);
  // Everything that fell due by now, one moment at a time as if the loop had woken for each:
  // events by their stamps, and each deadline (a timer's, a clip frame's, a present held back)
  // with the timer calls due by then. An event comes before a deadline at its stamp, as a loop
  // woken by both takes the event first. Events the handlers bring about (a warp's move) join
  // in as they come.
  while (!closed_) {
    acting_at_ = acted_at_;
    std::optional<std::uint64_t> due = schedule_.next_wake();
    const std::optional<std::uint64_t> sight = next_sight();  // nothing to run, but timers catch up
    if (sight && *sight > acted_at_ && (!due || *sight < *due)) due = sight;
    const bool deadline_first = due && *due <= window_.now_ms() && (taken_.empty() || *due < taken_.front().at_ms);
    if (!deadline_first && taken_.empty()) break;
    acted_at_ = std::max(acted_at_, deadline_first ? *due : taken_.front().at_ms);
    acting_at_ = acted_at_;
    if (deadline_first) {
      run_due_timers();
    } else {
      const platform::Event next = taken_.front();
      taken_.pop_front();
      dispatch(next);
    }
    while (auto more = window_.poll_event()) {
      const auto later =
          std::find_if(taken_.begin(), taken_.end(), [&](const platform::Event& q) { return q.at_ms > more->at_ms; });
      taken_.insert(later, *more);
    }
  }
  acting_at_.reset();
  acted_at_ = std::max(acted_at_, window_.now_ms());
  taken_.clear();
}

void Form::run() {
  while (!closed_) turn();
}

}  // namespace scene
