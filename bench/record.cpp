// The measuring tools. The pointer stamps come from the X server (SDL hands them over as
// window-system messages, which only the measured builds ask for); Xvfb stamps events with
// CLOCK_MONOTONIC milliseconds, the clock everything else here reads.
#include "bench/record.h"

#include <SDL_syswm.h>
#include <X11/extensions/XInput2.h>
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace bench {

// Readings can only be compared with one another, as the clock counts from an arbitrary start, but
// setting the system date never moves them. The cast to 64 bits comes before the multiplication,
// so the seconds cannot overflow a narrower type.
std::int64_t mono_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // strtol starts after the six characters of the label, skips the blanks and stops at the unit.
  // Without such a line the result is 0.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// ---- histograms ----

void Histogram::add_ns(std::int64_t ns) {
  // A negative span counts as zero, since it would otherwise turn into a huge bucket index.
  ns = std::max<std::int64_t>(ns, 0);
  // Buckets are 0.1 ms wide: 250000 ns goes to bucket 2. The extra bucket at index kBuckets takes
  // everything longer, so buckets_ needs kBuckets + 1 places.
  const auto bucket = static_cast<std::size_t>(std::min<std::int64_t>(ns / 100000, kBuckets));
  ++buckets_[bucket];
  ++count_;
  sum_ms_ += static_cast<double>(ns) / 1e6;
  max_ns_ = std::max(max_ns_, ns);
}

std::string Histogram::json() const {
  // A quantile is the upper edge of the bucket that holds it.
  auto quantile = [&](double q) {
    if (count_ == 0) return 0.0;
    // Ranks start at 1: with 20 samples, p95 is 0.95 * 19 = 18.05, cut to 18, plus 1, so the 19th
    // smallest.
    const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(count_ - 1)) + 1;
    std::uint64_t seen = 0;
    for (int b = 0; b <= kBuckets; ++b) {
      seen += buckets_[static_cast<std::size_t>(b)];
      // Bucket 2 reports 0.3 ms, which can be above the true maximum. The last bucket has no upper
      // edge, so the maximum stands in for it.
      if (seen >= rank) return b == kBuckets ? static_cast<double>(max_ns_) / 1e6 : (b + 1) * 0.1;
    }
    return static_cast<double>(max_ns_) / 1e6;
  };
  Json j;
  j.num("count", static_cast<std::int64_t>(count_))
      .num("mean_ms", count_ ? sum_ms_ / static_cast<double>(count_) : 0.0)
      .num("p50_ms", quantile(0.50))
      .num("p95_ms", quantile(0.95))
      .num("p99_ms", quantile(0.99))
      .num("max_ms", static_cast<double>(max_ns_) / 1e6);
  return j.str();
}

// ---- JSON ----

void Json::key(const std::string& k) {
  // An empty body means this is the first member and needs no comma. The key is not escaped, so it
  // must hold no quotes or backslashes.
  if (!body_.empty()) body_ += ",";
  body_ += "\"" + k + "\":";
}

Json& Json::num(const std::string& k, double v) {
  key(k);
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  body_ += text;
  return *this;
}

Json& Json::num(const std::string& k, std::int64_t v) {
  key(k);
  body_ += std::to_string(v);
  return *this;
}

Json& Json::boolean(const std::string& k, bool v) {
  key(k);
  body_ += v ? "true" : "false";
  return *this;
}

// The value goes in unquoted and unchecked: the caller passes finished JSON, with its own quotes
// if it is a string.
Json& Json::raw(const std::string& k, const std::string& json) {
  key(k);
  body_ += json;
  return *this;
}

// ---- pointer latency ----

void PointerLatency::install() {
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  // SDL keeps the bare pointer, so this object must stay at its address for as long as the filter
  // can run.
  SDL_SetEventFilter(&PointerLatency::filter, this);
}

namespace {

// The age of a 32-bit X millisecond stamp at `now`, or -1 if it cannot be one of ours.
std::int64_t stamp_ns(std::int64_t now, std::uint32_t stamp_ms) {
  // Unsigned subtraction survives the wrap of the 32-bit stamp: 10 less 4294967290 gives 16. A
  // stamp ahead of the clock becomes a huge age and is refused below.
  const std::uint32_t age_ms = static_cast<std::uint32_t>(now / 1000000) - stamp_ms;
  if (age_ms >= 10000) return -1;
  // The stamp is the start of its millisecond: latencies come out up to 1 ms long, never short.
  return std::min(now, (now / 1000000 - static_cast<std::int64_t>(age_ms)) * 1000000);
}

}  // namespace

// Runs as SDL queues an event, before the game takes it. It records each motion in arrived_, where
// taken() later looks for it, and joins it to an X stamp that may come before or after.
int PointerLatency::filter(void* self, SDL_Event* e) {
  auto* me = static_cast<PointerLatency*>(self);
  const std::int64_t now = mono_ns();
  if (e->type == SDL_SYSWMEVENT) {
    const SDL_SysWMmsg* m = e->syswm.msg;
    if (m == nullptr || m->subsystem != SDL_SYSWM_X11) return 0;
    const XEvent& x = m->msg.x11.event;
    // Core events come before the motion SDL makes of them; XInput 2 events after it.
    me->pending_x_stamp_ms_ = -1;
    if (x.type == MotionNotify) me->pending_x_stamp_ms_ = static_cast<std::int64_t>(x.xmotion.time);
    if (x.type == EnterNotify || x.type == LeaveNotify)
      me->pending_x_stamp_ms_ = static_cast<std::int64_t>(x.xcrossing.time);
    if (x.type == GenericEvent && x.xcookie.evtype == XI_Motion && x.xcookie.data != nullptr && !me->arrived_.empty()) {
      const auto* xi = static_cast<const XIDeviceEvent*>(x.xcookie.data);
      Arrival& last = me->arrived_.back();
      const std::int64_t at = stamp_ns(last.pump_ns, static_cast<std::uint32_t>(xi->time));
      // Equal stamp and pump times mark an arrival that has no X stamp yet. The position must
      // match too, or the stamp of another motion would be used.
      if (last.stamp_ns == last.pump_ns && at >= 0 && last.x == static_cast<int>(xi->event_x) &&
          last.y == static_cast<int>(xi->event_y)) {
        last.stamp_ns = at;
        me->note_stamp(last);
      }
    }
    // Zero drops the message, so the game never receives the events that install() switched on.
    return 0;
  }
  if (e->type == SDL_MOUSEMOTION) {
    // Until an X stamp is found, the pump time serves as the start of the latency.
    Arrival a{e->motion.x, e->motion.y, now, now};
    if (me->pending_x_stamp_ms_ >= 0) {
      const std::int64_t at = stamp_ns(now, static_cast<std::uint32_t>(me->pending_x_stamp_ms_));
      if (at >= 0) {
        a.stamp_ns = at;
        me->note_stamp(a);
      }
      // A stamp serves one motion only; a later motion without its own must not inherit it.
      me->pending_x_stamp_ms_ = -1;
    }
    me->arrived_.push_back(a);
    if (me->arrived_.size() > 4096) me->arrived_.pop_front();
  }
  return 1;
}

void PointerLatency::note_stamp(const Arrival& a) {
  ++stamped_;
  stamp_to_pump_max_ns_ = std::max(stamp_to_pump_max_ns_, a.pump_ns - a.stamp_ns);
}

void PointerLatency::taken(int x, int y) {
  Arrival a{x, y, mono_ns(), mono_ns()};
  // Arrivals older than the match are discarded: with (1,1), (2,2), (3,3) queued, taking (2,2)
  // leaves (3,3). Without a match the queue empties and the move counts from now.
  while (!arrived_.empty()) {
    const Arrival front = arrived_.front();
    arrived_.pop_front();
    if (front.x == x && front.y == y) {
      a = front;
      break;
    }
  }
  const std::array<int, 2> at{x, y};
  if (pending_.empty() && on_screen_ == at) return;  // nothing to show
  pending_.push_back(a);
}

void PointerLatency::presented(std::optional<std::array<int, 2>> shown, std::int64_t end_ns) {
  if (!pending_.empty()) {
    // Only the newest position can be on screen, so a frame that shows it answers all the pending
    // moves at once.
    const std::array<int, 2> wanted{pending_.back().x, pending_.back().y};
    if (shown && *shown == wanted) {
      for (const Arrival& a : pending_) {
        latency_.add_ns(end_ns - a.stamp_ns);
        // This frame is not in the list yet. For a stamp at 10 ms and earlier frames ended at 5,
        // 12 and 28 ms, the count is 2.
        const auto between = std::count_if(recent_presents_.begin(), recent_presents_.end(),
                                           [&](std::int64_t t) { return t > a.stamp_ns; });
        ++frames_late_[static_cast<std::size_t>(std::min<long>(between, 3))];
      }
    } else if (shown) {
      // The ship was visible but elsewhere. With no ship shown, the moves are dropped uncounted.
      not_followed_ += pending_.size();
    }
    pending_.clear();
  }
  on_screen_ = shown;
  recent_presents_.push_back(end_ns);
  if (recent_presents_.size() > 8) recent_presents_.pop_front();
}

// Reading resets the figures, so each report covers the time since the one before. Moves still
// pending and the recent frames are kept.
std::string PointerLatency::take_json() {
  Json j;
  j.raw("latency", latency_.json())
      .num("frames_late_0", static_cast<std::int64_t>(frames_late_[0]))
      .num("frames_late_1", static_cast<std::int64_t>(frames_late_[1]))
      .num("frames_late_2", static_cast<std::int64_t>(frames_late_[2]))
      .num("frames_late_3_or_more", static_cast<std::int64_t>(frames_late_[3]))
      .num("not_followed", static_cast<std::int64_t>(not_followed_))
      .num("x_stamped", static_cast<std::int64_t>(stamped_))
      .num("stamp_to_pump_max_ms", static_cast<double>(stamp_to_pump_max_ns_) / 1e6);
  latency_ = Histogram{};
  frames_late_ = {};
  not_followed_ = 0;
  stamped_ = 0;
  stamp_to_pump_max_ns_ = 0;
  return j.str();
}

// ---- the first sound ----

namespace {

std::atomic<std::int64_t> first_sound{0};
// Both programs open the device at 44.1 kHz, signed 16-bit stereo.
constexpr int kDeviceRate = 44100;
constexpr int kDeviceChannels = 2;

volatile std::sig_atomic_t snapshot_flag = 0;
volatile std::sig_atomic_t peek_flag = 0;
std::atomic<std::int64_t> signals{0};
std::atomic<std::int64_t> peeks{0};
// A signal handler must not wait for a lock that the interrupted thread may hold.
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

void on_usr1(int) {
  // Counting precedes the flag, so whoever sees the flag also reads a count that includes this
  // signal.
  signals.fetch_add(1);
  snapshot_flag = 1;
}

void on_usr2(int) {
  peeks.fetch_add(1);
  peek_flag = 1;
}

}  // namespace

void hear(std::span<const std::int16_t> block) {
  // Zero means nothing heard yet; once the time is stored, later blocks are skipped.
  if (first_sound.load(std::memory_order_relaxed) != 0) return;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (std::abs(static_cast<int>(block[i])) >= 16) {
      const auto frame = static_cast<std::int64_t>(i / kDeviceChannels);
      // The sample's place in the block is added to the present time: index 882 is frame 441, 10
      // ms on.
      first_sound.store(mono_ns() + frame * 1000000000 / kDeviceRate);
      return;
    }
  }
}

std::int64_t first_sound_ns() { return first_sound.load(); }

void install_snapshot_signal() {
  struct sigaction sa {};
  sa.sa_handler = on_usr1;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sa, nullptr);
  sa.sa_handler = on_usr2;
  sigaction(SIGUSR2, &sa, nullptr);
}

std::int64_t snapshot_signals() { return signals.load(); }
std::int64_t peek_signals() { return peeks.load(); }

bool peek_requested() {
  if (peek_flag == 0) return false;
  peek_flag = 0;
  return true;
}

bool snapshot_requested() {
  if (snapshot_flag == 0) return false;
  // Cleared before the snapshot is made, so a signal during the writing asks for another. Several
  // signals before this call give one snapshot, though signals counts them all.
  snapshot_flag = 0;
  return true;
}

std::string report_path() {
  const char* p = std::getenv("ZA_BENCH_REPORT");
  return p != nullptr ? std::string(p) : std::string();
}

void write_file(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text << "\n";
  }
  std::rename(temporary.c_str(), path.c_str());
}

}  // namespace bench
