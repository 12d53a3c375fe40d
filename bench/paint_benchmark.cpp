// Google Benchmark: painting the real game window in play, headless, at the design size
// 640 x 460 and stretched to 1920 x 1380. The window is a game in play: the ship, both
// enemies, the mine clip in the status strip and a five-digit score. PaintShipMove moves the
// ship by one pixel, so the form paints just the ship's old and new place, as for a pointer
// move in play; PaintWholeFrame has the window exposed each time, so every pixel is painted.
// PaintLevelChange shows the next background, as a new level does; PaintStatusStripSwap a game
// over and a launch; PaintFirstAfterResize the first paint of a window just grown to the size
// from 640 x 460, in bands as the loop paints a fresh framebuffer. Presenting is left out (a
// window that drops the frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "game/zorvan_attack.h"
#include "scene/sound_loader.h"

namespace {

// A window with a hand-driven clock that shows nothing.
class FrameSink final : public platform::Window {
 public:
  explicit FrameSink(platform::Size client, int scale = 1) : client_(client), scale_(scale) {}
  std::uint64_t now_ms() override { return now; }
  std::optional<platform::Event> wait_event(std::optional<std::uint64_t>, std::uint64_t) override { return std::nullopt; }
  std::optional<platform::Event> poll_event() override { return std::nullopt; }
  platform::Size client_size() override { return client_; }
  // The window takes another size; its framebuffer is made anew (and faulted in, as the display
  // server's is) before the game hears of it.
  void resize(platform::Size client) {
    client_ = client;
    canvas_.reset();
    SDL_FillRect(canvas(), nullptr, 0xFF000000u);
  }
  int device_scale() override { return scale_; }
  platform::Size outer_size() override { return client_; }
  platform::Point client_origin() override { return {0, 0}; }
  void confine_pointer(const platform::Rect&) override {}
  void release_pointer() override {}
  void warp_pointer(platform::Point) override {}
  SDL_Surface* canvas() override {
    if (!canvas_) canvas_ = scene::make_surface(client_.w * scale_, client_.h * scale_);
    return canvas_.get();
  }
  void present(const std::vector<platform::Rect>& changed) override { benchmark::DoNotOptimize(changed.data()); }
  double refresh_period_ms() override { return 1000.0 / 60.0; }
  void alert(const std::string&, const std::string&) override {}

  std::uint64_t now = 0;

 private:
  platform::Size client_;
  int scale_ = 1;
  scene::SurfacePtr canvas_;
};

// One second of silence for every track: the painting does not depend on the music.
class QuietSounds final : public scene::SoundLoader {
 public:
  std::shared_ptr<const platform::Pcm> load(const std::filesystem::path&) override {
    auto pcm = std::make_shared<platform::Pcm>();
    pcm->samples.assign(44100 * 2, 0);
    return pcm;
  }
};

void advance(TForm1& form, FrameSink& window, std::uint64_t ms) {
  const std::uint64_t end = window.now + ms;
  while (window.now < end) {
    window.now += 1;
    form.run_due_timers();
  }
}

// The real game window at the benchmark's size (logical pixels) and scale (device pixels per
// logical one, as on a high-density desktop), launched and through its countdown, so the first
// enemy is out.
struct LaunchedGame {
  explicit LaunchedGame(const benchmark::State& state)
      : window({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}, static_cast<int>(state.range(2))),
        form({window, audio, sounds, std::filesystem::path(ZA_GAME_DIR) / "Zorvan_Attack"}) {
    form.StartClick();
    advance(form, window, 3000);
  }
  FrameSink window;
  platform::SilentAudio audio;
  QuietSounds sounds;
  TForm1 form;
};

void Paint(benchmark::State& state, bool whole) {
  std::filesystem::current_path(ZA_GAME_DIR);
  LaunchedGame game(state);
  TForm1& form = game.form;
  form.SpawnEnemy(form.Zorvan2, 2);
  form.ZorvanTimer2.Enabled = true;
  form.MineAnimate.Visible = true;
  form.MineAnimate.Play(1, 40, 0);
  form.Score.Caption = "12345";
  form.Player.Left = form.Arena.Width / 2;
  form.Player.Top = form.Arena.Height / 2;
  form.paint_if_changed();  // the background is scaled once, on the picture worker
  form.pictures().settle();
  form.paint_if_changed();

  int step = 1;
  for (auto _ : state) {
    form.Player.Left += step;
    step = -step;
    if (whole) form.dispatch({.kind = platform::EventKind::Exposed});
    if (!form.paint_if_changed()) state.SkipWithError("the frame was not painted");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["pixels"] = static_cast<double>(state.range(0) * state.range(1) * state.range(2) * state.range(2));
}

// A new level's background: the level timer's handler loads it (decoded and, in a window larger than
// the pictures, scaled ahead by the picture worker while the level before ran) and the form
// paints it. The worker is given its time between changes, as the twelve seconds of a level do.
void PaintLevelChange(benchmark::State& state) {
  std::filesystem::current_path(ZA_GAME_DIR);
  LaunchedGame game(state);
  TForm1& form = game.form;
  form.paint_if_changed();
  for (auto _ : state) {
    state.PauseTiming();
    form.pictures().settle();
    form.Level.Tag = 0;  // the next level's tick changes the background
    state.ResumeTiming();
    form.LevelTimerTimer();
    if (!form.paint_if_changed()) state.SkipWithError("the frame was not painted");
  }
  state.SetItemsProcessed(state.iterations());
}

// A game over and a launch, each handler and its paint in turn: each swaps the status strip and
// the play area's picture. One iteration is one of the two turns; between them the countdown
// runs to the launch and a moment of play passes, untimed, and the worker is given its time, as
// the seconds of play or of the attract cycle give it.
void PaintStatusStripSwap(benchmark::State& state) {
  std::filesystem::current_path(ZA_GAME_DIR);
  LaunchedGame game(state);
  TForm1& form = game.form;
  form.paint_if_changed();
  bool in_play = true;
  auto wait = [&] {
    form.pictures().settle();
    form.paint_if_changed();
  };
  wait();
  for (auto _ : state) {
    if (in_play)
      form.GameOver();
    else
      form.StartClick();
    in_play = !in_play;
    if (!form.paint_if_changed()) state.SkipWithError("the frame was not painted");
    state.PauseTiming();
    wait();
    if (in_play) {
      for (int tick = 0; tick < 3; ++tick) {
        advance(form, game.window, 1000);
        wait();
      }
      advance(form, game.window, 250);
      wait();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

// The window grown from 640 x 460 to the benchmark's size, in play: the resize and the first
// paint of the fresh framebuffer, in bands as the loop paints it (the first band, and whatever
// the play area shows first there). Untimed, the rest of the bands follow, the whole window is
// exposed and painted again, then the play area scaled by the worker replaces what showed first;
// the longest of all those paints is the counter longest_paint_ms. Between iterations the window
// goes back to 640 x 460 and everything is painted there.
void PaintFirstAfterResize(benchmark::State& state) {
  std::filesystem::current_path(ZA_GAME_DIR);
  LaunchedGame game(state);
  TForm1& form = game.form;
  const platform::Size big{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  double longest = 0;
  int grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    game.window.resize({640, 460});
    form.dispatch({.kind = platform::EventKind::Resized, .w = 640, .h = 460});
    form.paint_if_changed();
    form.pictures().settle();
    form.paint_if_changed();
    // A size nothing was scaled for yet: every other time eight columns narrower.
    const platform::Size to{big.w - 8 * (++grown % 2), big.h};
    game.window.resize(to);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    form.dispatch({.kind = platform::EventKind::Resized, .w = to.w, .h = to.h});
    if (!form.paint_if_changed(true)) state.SkipWithError("the frame was not painted");
    auto end = std::chrono::steady_clock::now();
    state.PauseTiming();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(end - start).count());
    for (int paint = 0; paint < 100; ++paint) {
      if (paint == 40) form.dispatch({.kind = platform::EventKind::Exposed});  // the stand-in, all of it
      if (paint == 50) form.pictures().settle();  // (all the bands are long painted by then)
      const auto from = std::chrono::steady_clock::now();
      const bool painted = form.paint_if_changed(true);
      end = std::chrono::steady_clock::now();
      if (painted) longest = std::max(longest, std::chrono::duration<double, std::milli>(end - from).count());
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["longest_paint_ms"] = longest;
}

}  // namespace

void PaintShipMove(benchmark::State& state) { Paint(state, false); }
void PaintWholeFrame(benchmark::State& state) { Paint(state, true); }

// Width, height (logical) and scale: a 3840 × 2100 screen at scale 2 is 1920 × 1050 logical pixels.
BENCHMARK(PaintShipMove)
    ->Args({640, 460, 1})
    ->Args({1920, 1380, 1})
    ->Args({640, 460, 2})
    ->Args({1920, 1050, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintWholeFrame)
    ->Args({640, 460, 1})
    ->Args({1920, 1380, 1})
    ->Args({640, 460, 2})
    ->Args({1920, 1050, 2})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(PaintLevelChange)
    ->Args({640, 460, 1})
    ->Args({1920, 1380, 1})
    ->Args({3840, 2100, 1})
    ->Args({640, 460, 2})
    ->Args({1920, 1050, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each iteration waits untimed for the worker at the large size: a fixed count keeps it short.
BENCHMARK(PaintFirstAfterResize)
    ->Iterations(20)
    ->Args({1920, 1380, 1})
    ->Args({3840, 2100, 1})
    ->Args({960, 690, 2})
    ->Args({1920, 1050, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each iteration waits untimed for the countdown, play and the worker: a fixed count keeps it short.
BENCHMARK(PaintStatusStripSwap)
    ->Iterations(20)
    ->Args({640, 460, 1})
    ->Args({640, 460, 2})
    ->Args({640, 460, 3})
    ->Args({3840, 2100, 1})
    ->Args({1920, 1050, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
