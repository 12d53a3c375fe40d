/*
 * Drives a real game form without a desktop. Tests feed pointer and window events in, each is
 * queued on the headless window and drained into the form at once, and results are read back from
 * sprites, pixels or recorded pointer calls. Tracks are silence of known length, and altered game
 * directories are temporary copies. The current directory belongs to the whole process, so objects
 * that change it must end in the reverse order of their creation.
 */
#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "scene/file_lookup.h"

namespace za_test {

std::filesystem::path game_dir() {
  const char* dir = std::getenv("ZA_GAME_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(ZA_GAME_DIR_DEFAULT);
}

std::shared_ptr<const platform::Pcm> FakeSounds::load(const std::filesystem::path& file) {
  // The map is keyed by exact spelling, so a linear search is needed to match names whatever their
  // letter case.
  const auto it = std::find_if(length_ms.begin(), length_ms.end(), [&](const auto& entry) {
    return scene::lower_ascii(entry.first) == scene::lower_ascii(file.filename().string());
  });
  if (it == length_ms.end()) throw scene::SoundError("is not a track this test knows");
  // Silence of each length is made once for all the games a test binary builds: filling it
  // anew for every game is most of the time such a test takes.
  static std::mutex lock;
  static std::map<std::uint32_t, std::shared_ptr<const platform::Pcm>> made;
  const std::lock_guard hold(lock);
  // A length seen for the first time inserts a null entry, filled below while the lock is still
  // held.
  auto& pcm = made[it->second];
  if (!pcm) {
    auto silence = std::make_shared<platform::Pcm>();
    // Dividing before doubling keeps the sample count even: 1000 ms gives 441000 / 10 = 44100,
    // doubled to 88200.
    silence->samples.assign(static_cast<std::size_t>(it->second) * 441 / 10 * 2, 0);
    pcm = std::move(silence);
  }
  return pcm;
}

namespace {

std::filesystem::path fresh_game_dir(const std::string& label) {
  static int counter = 0;
  // The process id separates test binaries running at once, the counter separates directories
  // within one.
  const auto path = std::filesystem::temp_directory_path() /
                    ("za-without-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + label);
  std::filesystem::create_directories(path);
  return path;
}

void copy_game_dir(const std::filesystem::path& to, const std::vector<std::string>& except) {
  for (const auto& entry : std::filesystem::directory_iterator(game_dir())) {
    const std::string name = entry.path().filename().string();
    // Names in `except` must match the spelling on disk exactly; subdirectories are not copied.
    if (entry.is_regular_file() && std::find(except.begin(), except.end(), name) == except.end())
      std::filesystem::copy_file(entry.path(), to / name, std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace

GameDirWithout::GameDirWithout(const std::vector<std::string>& missing)
    : path_(fresh_game_dir(missing.size() == 1 ? missing[0] : std::to_string(missing.size()) + "-files")) {
  copy_game_dir(path_, missing);
}

GameDirWithout::GameDirWithout(const std::string& replaced, std::string_view bytes)
    : path_(fresh_game_dir("other-" + replaced)) {
  copy_game_dir(path_, {replaced});
  std::ofstream(path_ / replaced, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

GameDirWithout::~GameDirWithout() {
  // The error code overload keeps a failed removal from throwing out of the destructor, which
  // would end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool shows(const scene::Image& image, const std::string& name, const std::filesystem::path& dir) {
  const scene::Picture expected = scene::load_picture(dir, name);
  SDL_Surface* a = image.Picture.surface();
  SDL_Surface* b = expected.surface();
  if (a == nullptr || a->w != b->w || a->h != b->h) return false;
  // Rows are compared one by one because the two surfaces may have different pitches, with padding
  // after the pixels.
  for (int y = 0; y < a->h; ++y)
    if (std::memcmp(static_cast<std::uint8_t*>(a->pixels) + y * a->pitch, static_cast<std::uint8_t*>(b->pixels) + y * b->pitch,
                    static_cast<std::size_t>(a->w) * 4) != 0)
      return false;
  return true;
}

int frame_shown(const scene::Image& sprite, const scene::FrameStrip& strip) {
  if (sprite.Picture.empty()) return -1;
  for (int k = 0; k < strip.Count(); ++k) {
    scene::Picture frame;
    strip.GetBitmap(k, frame);
    // Compares identity, not pixels, so a sprite given an equal picture loaded separately does not
    // count as showing the frame.
    if (frame.id() == sprite.Picture.id()) return k;
  }
  return -1;
}

CurrentDirectory::CurrentDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

CurrentDirectory::~CurrentDirectory() {
  std::error_code ec;
  std::filesystem::current_path(saved_, ec);
}

Game::Game(Options options) : window(options.client, options.scale) {
  for (const auto& [file, ms] : options.lengths) sounds.length_ms[file] = ms;
  // The directory must change before the form is built, since the form opens sounds and the clip
  // from it. If building throws, this member is still destroyed and restores the old directory.
  cwd_ = std::make_unique<CurrentDirectory>(options.current_dir);
  form_ = std::make_unique<TForm1>(scene::Services{window, audio, sounds, options.program_dir / "Zorvan_Attack", options.pictures});
  // A fixed seed makes runs repeatable until a test scripts or reseeds the draws.
  form_->random.seed(12345);
}

Game::~Game() = default;

void Game::drain() {
  while (auto e = window.poll_event()) {
    // Recorded before dispatch, because a handler may warp the pointer; the move that queues is
    // taken by a later pass and has the last word.
    if (e->kind == platform::EventKind::MouseMove) pointer = {e->x, e->y};
    form_->dispatch(*e);
  }
}

void Game::send(const platform::Event& e) {
  window.push(e);
  drain();
}

void Game::move(int x, int y) { send({.kind = platform::EventKind::MouseMove, .x = x, .y = y}); }

void Game::glide(int x, int y, int step) {
  if (pointer.x < 0) move(x, y);
  for (int moves = 0; pointer != platform::Point{x, y}; ++moves) {
    if (moves > 10000) throw std::runtime_error("the pointer never reached its goal");
    // Each step starts from where the pointer really is, as the game may have pulled it back. With
    // step 8, (0, 0) to (20, 5) goes through (8, 5) and (16, 5).
    const int nx = pointer.x + std::clamp(x - pointer.x, -step, step);
    const int ny = pointer.y + std::clamp(y - pointer.y, -step, step);
    move(nx, ny);
  }
}

void Game::press(int x, int y, int clicks) {
  send({.kind = platform::EventKind::MouseDown, .x = x, .y = y, .button = 1, .clicks = clicks});
}

void Game::release(int x, int y) { send({.kind = platform::EventKind::MouseUp, .x = x, .y = y, .button = 1, .clicks = 1}); }

void Game::click(int x, int y) {
  move(x, y);
  press(x, y);
  release(x, y);
}

void Game::resize(int w, int h) {
  // The size is set first so that a handler asking the window finds the new one.
  window.set_client_size({w, h});
  send({.kind = platform::EventKind::Resized, .w = w, .h = h});
}

void Game::launch() {
  click(form_->Start.Left + 10, form_->Start.Top + 10);
  if (!form_->LaunchTimer.Enabled) throw std::runtime_error("the launch button did not start a countdown");
  advance(3000);
}

std::uint32_t Game::pixel(int x, int y) {
  SDL_Surface* f = window.last_frame();
  // The mask below clears the top byte, so this value can't be mistaken for a painted pixel.
  if (f == nullptr || x < 0 || y < 0 || x >= f->w || y >= f->h) return 0xFFFFFFFFu;
  const auto* row = static_cast<const std::uint8_t*>(f->pixels) + static_cast<std::size_t>(y) * static_cast<std::size_t>(f->pitch);
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFFu;
}

std::string creation_failure(Options options) {
  try {
    Game game(std::move(options));
  } catch (const scene::OpenError& e) {
    return e.what();
  }
  return "";
}

std::vector<PointerCall> calls_of(const Game& game, PointerCall::Kind kind) {
  std::vector<PointerCall> out;
  for (const PointerCall& c : game.window.pointer_calls)
    if (c.kind == kind) out.push_back(c);
  return out;
}

std::vector<platform::Point> warps(const Game& game) {
  std::vector<platform::Point> out;
  // These are the points the game asked for; a confined pointer may have landed elsewhere.
  for (const PointerCall& c : calls_of(game, PointerCall::Warp)) out.push_back(c.point);
  return out;
}

}  // namespace za_test
