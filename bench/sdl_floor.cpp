// za_sdl_floor: the cheapest SDL2 programs that look like the game from outside, the floors the
// game is measured against. Both open the same 640 x 460 window the game opens, the same way
// (hidden at (0, 0), the same hints and cursor, drawing in the window's own framebuffer), and
// play the game's title music from its decoded samples through SDL's audio device.
//
//   za_sdl_floor --quiet   the floor at rest and at start-up: that window and the music, and
//                          nothing else. It paints a plain fill once, then decodes the music,
//                          and sleeps in SDL_WaitEvent until the window closes.
//   za_sdl_floor           the floor in play: the game's own pictures, sprites and captions,
//                          moving as they move in play, painted only where they changed and
//                          presented with SDL_UpdateWindowSurfaceRects at most once per display
//                          refresh. The title shows, then the briefing at 10 s; a click on the
//                          launch button counts down three pictures a second apart, then a
//                          ship follows the pointer over the backgrounds, enemies drift, the
//                          score and level captions count and the mine clip turns.
//
// None of the game's rules are here; only the constants that make it show the same things at
// the same rates: the 640 x 460 window with its 640 x 60 status strip, the label and launch
// button places, the 30 ms and 28 ms enemy steps, the 100 ms score and 3000 ms level ticks,
// the 50 ms clip frames, the score the second enemy and the clip wait for (10000, 2000 at
// 7 x level a tick), a background change every four levels. The floor never loses a ship.
// With ZA_BENCH_REPORT set it writes the same report as the game's probe.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/record.h"
#include "data/builtin.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 460;
constexpr int kArenaHeight = 400;  // the status strip takes the bottom 60 rows
constexpr SDL_Rect kLaunchButton{511, 414, 105, 32};
constexpr SDL_Rect kLevelLabel{5, 410, 120, 25};
constexpr SDL_Rect kScoreLabel{144, 410, 120, 25};
constexpr SDL_Rect kHighScoreLabel{279, 410, 120, 25};
constexpr SDL_Rect kClipBox{427, 414, 32, 32};

struct FloorTimer {
  FloorTimer(const char* n, std::uint32_t i) : name(n), interval(i) {}
  const char* name;  // the game timer it stands for
  std::uint32_t interval;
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
  // Due times advance by the interval; a timer more than a period behind starts afresh.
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

enum TimerId { kSplash, kLaunch, kEnemy1, kEnemy2, kScore, kLevel, kClip, kTimers };

// The title music, decoded whole as the game holds it.
std::vector<Sint16> decode_music(const char* file) {
  std::vector<Sint16> samples;
  if (mpg123_init() != MPG123_OK) return samples;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (h == nullptr) return samples;
  mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open(h, file) == MPG123_OK) {
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // Held at its exact size, as the game holds its tracks: no growing buffer in the peak.
    if (mpg123_scan(h) == MPG123_OK && mpg123_length(h) > 0)
      samples.reserve(static_cast<std::size_t>(mpg123_length(h)) * 2);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
      std::size_t got = 0;
      const int r = mpg123_read(h, buffer.data(), buffer.size(), &got);
      const auto* s = reinterpret_cast<const Sint16*>(buffer.data());
      samples.insert(samples.end(), s, s + got / 2);
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(h);
  }
  mpg123_delete(h);
  return samples;
}

struct Music {
  std::vector<Sint16> samples;
  std::size_t at = 0;
};

void play_music(void* user, Uint8* stream, int len) {
  auto& m = *static_cast<Music*>(user);
  auto* out = reinterpret_cast<Sint16*>(stream);
  const auto n = static_cast<std::size_t>(len) / 2;
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = m.samples.empty() ? 0 : m.samples[m.at];
    if (!m.samples.empty()) m.at = (m.at + 1) % m.samples.size();
  }
  bench::hear({reinterpret_cast<const std::int16_t*>(stream), static_cast<std::size_t>(len) / 2});
}

SDL_Surface* argb(SDL_Surface* s) {
  if (s == nullptr) return nullptr;
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  return c;
}

SDL_Surface* builtin(std::span<const std::uint8_t> bytes) {
  return argb(SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1));
}

SDL_Surface* picture(const char* file) {
  SDL_Surface* s = argb(IMG_Load(file));
  if (s != nullptr) SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
  return s;
}

std::string font_file() {
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("Tahoma:bold"));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &r);
  std::string file;
  FcChar8* path = nullptr;
  if (m != nullptr && FcPatternGetString(m, FC_FILE, 0, &path) == FcResultMatch)
    file = reinterpret_cast<const char*>(path);
  if (m != nullptr) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return file;
}

// A sprite: one frame of a strip, transparent where the strip is black.
struct Sprite {
  SDL_Surface* strip = nullptr;
  int w = 32, h = 32, frame = 0;
  SDL_Rect at{0, 0, 0, 0};
  bool shown = false;
};

struct Caption {
  SDL_Rect box;
  std::string text;
  SDL_Surface* drawn = nullptr;
};

bool overlaps(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect r;
  return SDL_IntersectRect(&a, &b, &r) == SDL_TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t main_ns = bench::mono_ns();
  const bool quiet = argc > 1 && std::strcmp(argv[1], "--quiet") == 0;
  const std::string report = bench::report_path();
  if (!report.empty()) bench::install_snapshot_signal();
  if (SDL_Init(0) != 0) return 1;

  // The window, as the game opens it.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "za_sdl_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("SDL2 floor", 0, 0, kWidth, kHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window == nullptr || SDL_GetWindowSurface(window) == nullptr) {
    std::fprintf(stderr, "za_sdl_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Cursor* cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
  if (cursor != nullptr) SDL_SetCursor(cursor);
  bench::PointerLatency pointer;
  if (!report.empty()) pointer.install();

  // The title music through SDL's own audio device, 1024 frames a buffer as the game's. It
  // is decoded once the first frame is on screen, so the window's start-up is SDL's alone.
  Music music;
  SDL_AudioDeviceID audio = 0;
  std::int64_t first_play_ns = 0;
  auto start_music = [&] {
    music.samples = decode_music("MainTheme.mp3");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = play_music;
    want.userdata = &music;
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (audio == 0) return;
    first_play_ns = bench::mono_ns();
    SDL_PauseAudioDevice(audio, 0);
  };

  // What the window shows; the quiet floor only ever shows the title.
  // The quiet floor's window shows a plain fill: the least a first frame can be.
  SDL_Surface* title = quiet ? nullptr : picture("ZorvanAttack.bmp");
  SDL_Surface* briefing = quiet ? nullptr : picture("Mission.bmp");
  SDL_Surface* countdown_pictures[3] = {};
  SDL_Surface* backgrounds[3] = {};
  SDL_Surface *standby = quiet ? nullptr : picture("HUD_Standby.bmp"), *playing_strip = nullptr;
  Sprite ship, enemy1, enemy2, mine;
  std::vector<Caption*> captions;
  Caption level{kLevelLabel, "1"}, score_caption{kScoreLabel, "0"}, high{kHighScoreLabel, "0"};
  TTF_Font* font = nullptr;
  if (!quiet) {
    for (int i = 0; i < 3; ++i) {
      countdown_pictures[i] = picture(("Viper" + std::to_string(i + 1) + ".jpg").c_str());
      backgrounds[i] = picture(("BG" + std::to_string(i + 1) + ".jpg").c_str());
    }
    playing_strip = picture("HUD_Playing.bmp");
    ship.strip = builtin(data::ViperImages());
    enemy1.strip = enemy2.strip = builtin(data::ZorvanImages());
    mine.strip = builtin(data::MineImages());
    mine.w = mine.h = 20;
    mine.at = {kClipBox.x + 6, kClipBox.y + 6, 20, 20};
    for (SDL_Surface* s : {ship.strip, enemy1.strip, mine.strip})
      if (s != nullptr) SDL_SetColorKey(s, SDL_TRUE, 0xFF000000u);
    if (TTF_Init() == 0) font = TTF_OpenFont(font_file().c_str(), 21);
    captions = {&level, &score_caption, &high};
  }
  SDL_Surface* arena = title;
  SDL_Surface* strip = standby;

  FloorTimer timers[kTimers] = {
      {"SplashTimer", 10000}, {"LaunchTimer", 1000}, {"ZorvanTimer1", 30}, {"ZorvanTimer2", 28},
      {"ScoreTimer", 100},    {"LevelTimer", 3000},  {"MineAnimate", 50},
  };

  std::int64_t first_present_ns = 0;
  std::int64_t presents = 0;
  std::int64_t wakeups = 0;
  std::int64_t cut_ms = 0;
  std::vector<std::string> snapshots;
  bool playing = false;
  int countdown = 0;
  int level_number = 1;
  int score = 0;
  int background = 0;
  int pointer_x = 0, pointer_y = 0;
  std::vector<SDL_Rect> dirty{{0, 0, kWidth, kHeight}};
  const double period = [&] {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) return 1000.0 / mode.refresh_rate;
    return 1000.0 / 60.0;
  }();
  std::optional<std::int64_t> presented_in_period;

  auto changed = [&](const SDL_Rect& r) { dirty.push_back(r); };
  auto move_sprite = [&](Sprite& s, int x, int y, int frame) {
    if (s.shown) changed(s.at);
    s.at = {x, y, s.w, s.h};
    s.frame = frame;
    s.shown = true;
    changed(s.at);
  };
  auto set_caption = [&](Caption& c, std::string text) {
    if (c.text == text) return;
    c.text = std::move(text);
    if (c.drawn != nullptr) SDL_FreeSurface(c.drawn);
    c.drawn = nullptr;
    changed(c.box);
  };
  auto paint_rect = [&](SDL_Surface* out, const SDL_Rect& r) {
    SDL_SetClipRect(out, &r);
    SDL_Rect place{0, 0, 0, 0};
    if (arena == nullptr) SDL_FillRect(out, &r, 0xFF000000u);
    if (arena != nullptr) SDL_BlitSurface(arena, nullptr, out, &place);
    place = {0, kArenaHeight, 0, 0};
    if (strip != nullptr) SDL_BlitSurface(strip, nullptr, out, &place);
    for (Caption* c : captions) {
      if (!overlaps(c->box, r) || font == nullptr) continue;
      if (c->drawn == nullptr)
        c->drawn = argb(TTF_RenderUTF8_Blended(font, c->text.c_str(), SDL_Color{192, 220, 192, 255}));
      if (c->drawn == nullptr) continue;
      SDL_Rect at{c->box.x + (c->box.w - c->drawn->w) / 2, c->box.y, 0, 0};
      SDL_BlitSurface(c->drawn, nullptr, out, &at);
    }
    for (Sprite* s : {&enemy1, &enemy2, &ship, &mine}) {
      if (!s->shown || s->strip == nullptr || !overlaps(s->at, r)) continue;
      if (s == &mine) SDL_FillRect(out, &kClipBox, 0xFF000000u);
      SDL_Rect from{s->frame * s->w, 0, s->w, s->h};
      SDL_Rect at = s->at;
      SDL_BlitSurface(s->strip, &from, out, &at);
    }
    SDL_SetClipRect(out, nullptr);
  };
  auto present = [&] {
    SDL_Surface* out = SDL_GetWindowSurface(window);
    if (out == nullptr) return;
    const SDL_Rect whole{0, 0, out->w, out->h};
    for (SDL_Rect& r : dirty)
      if (SDL_IntersectRect(&r, &whole, &r) == SDL_FALSE) r = {0, 0, 0, 0};
    std::erase_if(dirty, [](const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; });
    for (const SDL_Rect& r : dirty) paint_rect(out, r);
    SDL_UpdateWindowSurfaceRects(window, dirty.data(), static_cast<int>(dirty.size()));
    dirty.clear();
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
  if (!quiet) timers[kSplash].start(start);
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);

  bool closed = false;
  while (!closed) {
    std::optional<std::uint64_t> paint_due;
    if (!dirty.empty()) {
      const std::uint64_t now = SDL_GetTicks64();
      const auto period_of = [&](std::uint64_t t) {
        return static_cast<std::int64_t>(std::floor(static_cast<double>(t) / period));
      };
      const std::int64_t this_period = period_of(now);
      if (!presented_in_period || this_period > *presented_in_period) {
        present();
        presented_in_period = this_period;
        if (presents == 1) start_music();
      } else {
        auto due = static_cast<std::uint64_t>(std::floor(static_cast<double>(*presented_in_period + 1) * period));
        while (period_of(due) <= *presented_in_period) ++due;
        paint_due = due;
      }
    }
    ++wakeups;
    if (bench::snapshot_requested()) {
      snapshot();
    } else if (bench::peek_requested()) {
      bench::Json j;
      j.num("signals", bench::snapshot_signals()).num("peeks", bench::peek_signals()).boolean("playing", playing);
      bench::write_file(report + ".live", j.str());
    }

    // Sleep until an event, the next due timer or the next paced present.
    std::optional<std::uint64_t> deadline = paint_due;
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
          if (playing)
            move_sprite(ship, std::clamp(pointer_x - 16, 0, kWidth - 32),
                        std::clamp(pointer_y - 16, 0, kArenaHeight - 32), 0);
          break;
        case SDL_MOUSEBUTTONUP:
          if (!quiet && e.button.button == 1 && !playing && countdown == 0 && e.button.x >= kLaunchButton.x &&
              e.button.x < kLaunchButton.x + kLaunchButton.w && e.button.y >= kLaunchButton.y &&
              e.button.y < kLaunchButton.y + kLaunchButton.h) {
            countdown = 3;
            timers[kLaunch].start(SDL_GetTicks64());
            timers[kSplash].stop();
            strip = playing_strip;
            arena = countdown_pictures[2];
            set_caption(score_caption, "0");
            changed({0, 0, kWidth, kHeight});
          }
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            changed({0, 0, kWidth, kHeight});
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
      if (next == &timers[kSplash]) {
        timers[kSplash].stop();
        arena = briefing;
        changed({0, 0, kWidth, kArenaHeight});
      } else if (next == &timers[kLaunch]) {
        if (--countdown > 0) {
          arena = countdown_pictures[countdown - 1];
        } else {
          timers[kLaunch].stop();
          playing = true;
          arena = backgrounds[0];
          for (TimerId t : {kEnemy1, kScore, kLevel}) timers[t].start(now);
          move_sprite(enemy1, 82, 160, 0);
          move_sprite(ship, std::clamp(pointer_x - 16, 0, kWidth - 32),
                      std::clamp(pointer_y - 16, 0, kArenaHeight - 32), 0);
        }
        changed({0, 0, kWidth, kArenaHeight});
      } else if (next == &timers[kEnemy1] || next == &timers[kEnemy2]) {
        // A drift across the play area and back, turning with each step.
        Sprite& s = next == &timers[kEnemy1] ? enemy1 : enemy2;
        const auto step = static_cast<int>(next->ticks);
        const int x = step % (2 * (kWidth - 32));
        move_sprite(s, x < kWidth - 32 ? x : 2 * (kWidth - 32) - x, s.at.y, step % 8);
      } else if (next == &timers[kLevel]) {
        ++level_number;
        set_caption(level, std::to_string(level_number));
        if (level_number % 4 == 1) {
          background = (background + 1) % 3;
          arena = backgrounds[background];
          changed({0, 0, kWidth, kArenaHeight});
        }
      } else if (next == &timers[kScore]) {
        score += 7 * level_number;
        set_caption(score_caption, std::to_string(score));
        if (score > 2000 && !timers[kClip].due) timers[kClip].start(now);
        if (score > 10000 && !timers[kEnemy2].due) {
          timers[kEnemy2].start(now);
          move_sprite(enemy2, 300, 60, 0);
        }
      } else if (next == &timers[kClip]) {
        move_sprite(mine, mine.at.x, mine.at.y, static_cast<int>(next->ticks % 40));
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
    j.raw("program", quiet ? "\"quiet\"" : "\"floor\"")
        .num("main_ns", main_ns)
        .raw("marks", "{}")
        .num("first_present_ns", first_present_ns)
        .num("first_play_ns", first_play_ns)
        .num("first_sound_ns", bench::first_sound_ns())
        .num("decoded_sound_bytes", static_cast<std::int64_t>(music.samples.size() * sizeof(Sint16)))
        .num("peak_rss_kib", static_cast<std::int64_t>(bench::peak_rss_kib()))
        .num("presents", presents)
        .num("wakeups", wakeups)
        .raw("timers", tj.str())
        .raw("snapshots", shots)
        .raw("pointer", pointer.take_json());
    bench::write_file(report, j.str());
  }
  if (audio != 0) SDL_CloseAudioDevice(audio);
  SDL_DestroyWindow(window);
  if (cursor != nullptr) SDL_FreeCursor(cursor);
  SDL_Quit();
  return 0;
}
