// za_sdl_floor: the least a program can do on SDL2 to look like the game from outside, used
// as the floor the game is measured against. It opens the same hidden 640 x 460 window at
// (0, 0) with the same cursor and sound device, plays one looping tune, sleeps in
// SDL_WaitEventTimeout until its next due timer exactly as the game's loop does, and repaints
// the whole client area the way the game's window presents it (copied into the window's
// framebuffer; with --texture through a streaming texture and the default renderer, the way the
// game presented before) whenever the game would repaint:
//  - attract: a 50 ms timer that paints nothing (the game's hidden mine), one repaint at
//    10 s (the briefing);
//  - a click on the launch button (511..616, 414..446): a repaint, and one each second for
//    the 3 s countdown;
//  - play: repaints on every pointer move (a 32 x 32 block follows the pointer), on a 30 ms
//    and, once the score passes 10000, a 28 ms enemy timer, on the 100 ms score and 3000 ms
//    level timers, and every 50 ms once the score passes 2000 (the mine clip); the score
//    grows as the game's does, 7 x level per score tick.
// With ZA_BENCH_REPORT set it writes the same report as the game's probe.
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/record.h"

namespace {

struct FloorTimer {
  FloorTimer(const char* n, std::uint32_t i, bool r) : name(n), interval(i), repaints(r) {}
  const char* name;  // the game timer it stands for
  std::uint32_t interval;
  bool repaints;
  std::optional<std::uint64_t> due;
  std::uint64_t ticks = 0;
  std::int64_t anchor_ms = 0;
  bench::Histogram late;
  std::uint64_t late_over_2ms = 0;
  std::uint64_t slips = 0;

  void start(std::uint64_t now) {
    due = now + interval;
    anchor_ms = static_cast<std::int64_t>(now);
  }
  void stop() { due.reset(); }
  // The game's rule: the next due time is the last one plus the interval; a timer more than a
  // period behind fires once and starts a fresh period.
  void fire(std::uint64_t now) {
    const std::int64_t lateness = static_cast<std::int64_t>(now - *due);
    *due += interval;
    if (*due <= now) {
      due = now + interval;
      ++slips;
    }
    ++ticks;
    late.add_ns(lateness * 1000000);
    if (lateness > 2) ++late_over_2ms;
  }
};

enum Timer { kMine, kSplash, kLaunch, kEnemy1, kEnemy2, kScore, kLevel, kClip, kTimers };

constexpr int kWidth = 640;
constexpr int kHeight = 460;

// One second of a quiet 440 Hz tone, looped by the device's callback.
std::vector<Sint16> make_tune() {
  std::vector<Sint16> samples(44100 * 2);
  for (std::size_t i = 0; i < samples.size() / 2; ++i) {
    const auto v = static_cast<Sint16>(3000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
    samples[2 * i] = v;
    samples[2 * i + 1] = v;
  }
  return samples;
}

// The tune, looped from the start once it is told to play; each block is shown to the report.
struct Loop {
  std::vector<Sint16> tune;
  std::size_t at = 0;
  std::atomic<bool> playing{false};
  bool listen = false;

  static void fill(void* self, Uint8* stream, int len) {
    auto* me = static_cast<Loop*>(self);
    auto* out = reinterpret_cast<Sint16*>(stream);
    const auto n = static_cast<std::size_t>(len) / sizeof(Sint16);
    for (std::size_t i = 0; i < n; ++i) {
      if (!me->playing.load(std::memory_order_relaxed)) {
        out[i] = 0;
        continue;
      }
      out[i] = me->tune[me->at];
      me->at = (me->at + 1) % me->tune.size();
    }
    if (me->listen) bench::hear(std::span<const std::int16_t>(out, n));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t main_ns = bench::mono_ns();
  // --texture presents through a streaming texture and the default renderer (OpenGL here)
  // instead of the window's own framebuffer.
  const bool texture_path = argc > 1 && std::strcmp(argv[1], "--texture") == 0;
  const std::string report = bench::report_path();
  if (!report.empty()) bench::install_snapshot_signal();
  if (SDL_Init(0) != 0) return 1;

  // The window, as the game opens it.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (!texture_path) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "za_sdl_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("SDL2 floor", 0, 0, kWidth, kHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window != nullptr && texture_path ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (window == nullptr || (texture_path && renderer == nullptr)) {
    std::fprintf(stderr, "za_sdl_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Cursor* cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
  if (cursor != nullptr) SDL_SetCursor(cursor);
  bench::PointerLatency pointer;
  if (!report.empty()) pointer.install();

  // The sound device, as the game opens it, with one tune playing from the start.
  Loop loop;
  loop.tune = make_tune();
  loop.listen = !report.empty();
  SDL_AudioDeviceID device = 0;
  std::int64_t first_play_ns = 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Loop::fill;
    want.userdata = &loop;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device != 0) SDL_PauseAudioDevice(device, 0);
  }

  // What a frame shows: a fixed picture and, in play, a block at the pointer and one enemy.
  SDL_Surface* background = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      static_cast<Uint32*>(background->pixels)[y * background->pitch / 4 + x] =
          0xFF000000u | static_cast<Uint32>((x * 255 / kWidth) << 16 | (y * 255 / kHeight) << 8 | ((x ^ y) & 0xFF));
  SDL_SetSurfaceBlendMode(background, SDL_BLENDMODE_NONE);
  SDL_Texture* texture =
      texture_path ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                   : nullptr;

  FloorTimer timers[kTimers] = {
      {"MineTimer", 50, false},   {"SplashTimer", 10000, true}, {"LaunchTimer", 1000, true}, {"ZorvanTimer1", 30, true},
      {"ZorvanTimer2", 28, true}, {"ScoreTimer", 100, true},    {"LevelTimer", 3000, true},  {"MineAnimate", 50, true},
  };

  std::int64_t first_present_ns = 0;
  std::int64_t presents = 0;
  std::int64_t wakeups = 0;
  std::int64_t cut_ms = 0;
  std::vector<std::string> snapshots;
  bool playing = false;
  int countdown = 0;
  int level = 1;
  int score = 0;
  int enemy_x = 100;
  int pointer_x = 0, pointer_y = 0;
  bool must_paint = true;

  auto present = [&] {
    SDL_BlitSurface(background, nullptr, frame, nullptr);
    if (playing) {
      SDL_Rect ship{pointer_x - 16, pointer_y - 16, 32, 32};
      SDL_FillRect(frame, &ship, 0xFFFFFFFFu);
      SDL_Rect enemy{enemy_x % (kWidth - 32), 40, 32, 32};
      SDL_FillRect(frame, &enemy, 0xFFFF4040u);
    }
    if (texture_path) {
      SDL_UpdateTexture(texture, nullptr, frame->pixels, frame->pitch);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
    } else if (SDL_Surface* out = SDL_GetWindowSurface(window)) {
      // As the game's window does it: rows copied into the framebuffer, then handed over.
      if (out->format->BytesPerPixel == 4 && out->format->Rmask == frame->format->Rmask &&
          out->format->Gmask == frame->format->Gmask && out->format->Bmask == frame->format->Bmask) {
        for (int y = 0; y < kHeight; ++y)
          std::memcpy(static_cast<Uint8*>(out->pixels) + y * out->pitch,
                      static_cast<Uint8*>(frame->pixels) + y * frame->pitch, kWidth * 4);
      } else {
        SDL_BlitSurface(frame, nullptr, out, nullptr);
      }
      SDL_UpdateWindowSurface(window);
    }
    const std::int64_t end = bench::mono_ns();
    if (first_present_ns == 0) first_present_ns = end;
    ++presents;
    pointer.presented(playing ? std::optional<std::array<int, 2>>({pointer_x, pointer_y}) : std::nullopt, end);
  };
  auto snapshot = [&] {
    bench::Json tj;
    for (const FloorTimer& t : timers) {
      bench::Json one;
      one.num("ticks", static_cast<std::int64_t>(t.ticks))
          .boolean("running", t.due.has_value())
          .num("anchor_ms", t.anchor_ms)
          .num("interval_ms", static_cast<std::int64_t>(t.interval));
      tj.raw(t.name, one.str());
    }
    bench::Json j;
    j.num("ns", bench::mono_ns())
        .num("signals", bench::snapshot_signals())
        .num("peeks", bench::peek_signals())
        .boolean("playing", playing)
        .num("cut_ms", cut_ms)
        .num("presents", presents)
        .num("wakeups", wakeups)
        .raw("pointer", pointer.take_json())
        .raw("timers", tj.str());
    snapshots.push_back(j.str());
    bench::write_file(report + ".live", j.str());
  };

  const std::uint64_t start = SDL_GetTicks64();
  timers[kMine].start(start);
  timers[kSplash].start(start);
  if (device != 0) {
    first_play_ns = bench::mono_ns();
    loop.playing = true;
  }
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);

  bool closed = false;
  while (!closed) {
    if (must_paint) {
      present();
      must_paint = false;
    }
    ++wakeups;
    if (bench::snapshot_requested()) {
      snapshot();
    } else if (bench::peek_requested()) {
      bench::Json j;
      j.num("signals", bench::snapshot_signals()).num("peeks", bench::peek_signals()).boolean("playing", playing);
      bench::write_file(report + ".live", j.str());
    }

    // Sleep until an event or the next due timer, as the game's window does.
    std::optional<std::uint64_t> deadline;
    for (const FloorTimer& t : timers)
      if (t.due && (!deadline || *t.due < *deadline)) deadline = t.due;
    SDL_Event e;
    bool got = false;
    for (;;) {
      if (!deadline) {
        got = SDL_WaitEvent(&e) != 0;
        break;
      }
      const std::uint64_t now = SDL_GetTicks64();
      if (*deadline <= now) {
        got = SDL_PollEvent(&e) != 0;
        break;
      }
      if (SDL_WaitEventTimeout(&e, static_cast<int>(*deadline - now)) != 0) {
        got = true;
        break;
      }
      if (SDL_GetTicks64() >= *deadline) break;
    }
    while (got) {
      switch (e.type) {
        case SDL_QUIT:
          closed = true;
          break;
        case SDL_MOUSEMOTION:
          pointer.taken(e.motion.x, e.motion.y);
          pointer_x = e.motion.x;
          pointer_y = e.motion.y;
          if (playing) must_paint = true;
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == 1 && !playing && countdown == 0 && e.button.x >= 511 && e.button.x < 616 &&
              e.button.y >= 414 && e.button.y < 446) {
            countdown = 3;
            timers[kLaunch].start(SDL_GetTicks64());
            timers[kSplash].stop();
            must_paint = true;
          }
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED) must_paint = true;
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed = true;
          break;
        default:
          break;
      }
      got = SDL_PollEvent(&e) != 0;
    }
    cut_ms = static_cast<std::int64_t>(SDL_GetTicks64());

    // Due timers, earliest first.
    const std::uint64_t now = SDL_GetTicks64();
    for (;;) {
      FloorTimer* next = nullptr;
      for (FloorTimer& t : timers)
        if (t.due && *t.due <= now && (next == nullptr || *t.due < *next->due)) next = &t;
      if (next == nullptr) break;
      next->fire(now);
      if (next->repaints) must_paint = true;
      if (next == &timers[kSplash]) timers[kSplash].stop();
      if (next == &timers[kLaunch] && --countdown == 0) {
        timers[kLaunch].stop();
        playing = true;
        for (Timer t : {kEnemy1, kScore, kLevel}) timers[t].start(now);
      }
      if (next == &timers[kEnemy1] || next == &timers[kEnemy2]) enemy_x += 3;
      if (next == &timers[kLevel]) ++level;
      if (next == &timers[kScore]) {
        score += 7 * level;
        if (score > 2000 && !timers[kClip].due) timers[kClip].start(now);
        if (score > 10000 && !timers[kEnemy2].due) timers[kEnemy2].start(now);
      }
    }
  }

  if (!report.empty()) {
    if (bench::snapshot_requested()) snapshot();  // asked for just before the end
    bench::Json tj;
    for (const FloorTimer& t : timers) {
      bench::Json one;
      one.num("ticks", static_cast<std::int64_t>(t.ticks))
          .raw("late", t.late.json())
          .num("late_over_2ms", static_cast<std::int64_t>(t.late_over_2ms))
          .num("slips", static_cast<std::int64_t>(t.slips));
      tj.raw(t.name, one.str());
    }
    std::string shots = "[";
    for (std::size_t i = 0; i < snapshots.size(); ++i) shots += (i ? "," : "") + snapshots[i];
    shots += "]";
    bench::Json j;
    j.raw("program", "\"floor\"")
        .num("main_ns", main_ns)
        .raw("marks", "{}")
        .num("first_present_ns", first_present_ns)
        .num("first_play_ns", first_play_ns)
        .num("first_sound_ns", bench::first_sound_ns())
        .num("decoded_sound_bytes", static_cast<std::int64_t>(loop.tune.size() * sizeof(Sint16)))
        .num("peak_rss_kib", static_cast<std::int64_t>(bench::peak_rss_kib()))
        .num("presents", presents)
        .num("wakeups", wakeups)
        .raw("timers", tj.str())
        .raw("snapshots", shots)
        .raw("pointer", pointer.take_json());
    bench::write_file(report, j.str());
  }
  if (device != 0) SDL_CloseAudioDevice(device);
  if (texture != nullptr) SDL_DestroyTexture(texture);
  SDL_FreeSurface(frame);
  SDL_FreeSurface(background);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  if (cursor != nullptr) SDL_FreeCursor(cursor);
  SDL_Quit();
  return 0;
}
