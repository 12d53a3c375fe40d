// The seams between the game's toolkit and the desktop: time, window events, the pointer,
// presenting a frame, message boxes and the sound device. platform/sdl implements them on a
// real display; platform/headless implements them for tests with a manual clock.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SDL_Surface;

namespace platform {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int w = 0;
  int h = 0;
  bool operator==(const Size&) const = default;
};

// A rectangle with its second corner exclusive: [x, x + w) × [y, y + h).
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Rect&) const = default;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The overlap of two rectangles: width and height of their intersection, each 0 or more.
Size overlap(const Rect& a, const Rect& b);

// The point of a rectangle (at least 1 × 1) nearest to `p`: where a pointer held to the
// rectangle ends up when it is moved to `p`.
Point nearest_inside(const Rect& r, Point p);

enum class EventKind {
  MouseMove,   // x, y in client coordinates; left_held while the left button is down
  MouseDown,   // x, y, button (1 = left), clicks (1 single, 2 the second press of a double click, ...)
  MouseUp,     // x, y, button
  MouseLeave,  // the pointer left the client area
  Resized,     // w, h: the new client size
  FocusLost,
  FocusGained,
  Minimized,
  Exposed,  // the window's contents were lost and must be painted again
  Quit,     // the window is closing
};

struct Event {
  EventKind kind = EventKind::MouseMove;
  int x = 0;
  int y = 0;
  int button = 0;
  int clicks = 0;
  int w = 0;
  int h = 0;
  bool left_held = false;
  // When it happened, on the window's clock (now_ms()).
  std::uint64_t at_ms = 0;
};

// The one game window and the desktop services that go with it.
class Window {
 public:
  virtual ~Window() = default;

  // Milliseconds on a steady clock; every timer and clip frame is scheduled on it.
  virtual std::uint64_t now_ms() = 0;
  // Sleeps until an event arrives or the clock reaches `deadline` (never, if empty). An event
  // that arrives before the clock reaches `input_from` waits for it: the loop then wakes once
  // for everything that came up to then.
  virtual std::optional<Event> wait_event(std::optional<std::uint64_t> deadline, std::uint64_t input_from) = 0;
  // The next event already waiting, without sleeping.
  virtual std::optional<Event> poll_event() = 0;

  // In the desktop's logical pixels, as every size, position and pointer coordinate here is.
  virtual Size client_size() = 0;
  // Device pixels per logical pixel along each side: 2 or 3 on a high-density desktop that
  // scales, else 1. The canvas is drawn at that many device pixels per logical one.
  virtual int device_scale() = 0;
  // Outer size, frame included.
  virtual Size outer_size() = 0;
  // Screen position of the client area's top-left corner.
  virtual Point client_origin() = 0;

  // Keeps the pointer inside a screen rectangle (second corner exclusive) until released.
  virtual void confine_pointer(const Rect& screen) = 0;
  virtual void release_pointer() = 0;
  // Moves the pointer to a screen position; an ordinary pointer-move event follows later.
  virtual void warp_pointer(Point screen) = 0;

  // Drawing. The canvas holds the client area's device pixels (client_size() × device_scale());
  // its contents stay from one frame to the next, so the form paints only where its look
  // changed and presents just those rectangles. A canvas of another size (or at another
  // address) than the last one holds nothing yet and is painted whole. Null while the window
  // cannot be drawn in.
  virtual SDL_Surface* canvas() = 0;
  // Puts the given rectangles of the canvas (in its own, device pixels) on screen.
  virtual void present(const std::vector<Rect>& changed) = 0;
  // The display's refresh period: the form presents at most once per period.
  virtual double refresh_period_ms() = 0;
  // A modal message box.
  virtual void alert(const std::string& title, const std::string& text) = 0;
};

// Leaves the elements a vector grows by unset, so a track sized at once and written later by its
// decoder costs no filling up front: the system hands over the pages zeroed as they are first
// written. Whoever sizes a vector with it must write every element before it is read.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor): as std::allocator
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// One piece of a streamed track: interleaved stereo samples, a whole number of frames.
struct PcmChunk {
  std::vector<std::int16_t, UnfilledAllocator<std::int16_t>> samples;
  std::size_t frames() const { return samples.size() / 2; }
};

// A long track decoded ahead of the voice that plays it, a chunk at a time, so only a few
// seconds of it are held at once. Called from the sound device's thread: chunk() and reading()
// never wait for decoding.
class PcmStream {
 public:
  virtual ~PcmStream() = default;
  // Frames in every chunk but the last.
  virtual std::size_t chunk_frames() const = 0;
  // Chunk `index` (frames from index × chunk_frames() on), or null if it is not decoded now.
  virtual std::shared_ptr<const PcmChunk> chunk(std::size_t index) = 0;
  // A voice plays from frame `at` on: the frames from there are decoded next.
  virtual void reading(std::size_t at) = 0;
  // Voices will start from frame `at` again and again (a track that repeats from a point of its
  // own): the frames from there to the end are decoded and kept, so each start there sounds at
  // once and no repeat is decoded again. A stream that holds its whole track has nothing to do.
  virtual void keep_from(std::size_t /*at*/) {}
  // The most decoded sound the stream holds at once, and what it holds now, in bytes.
  virtual std::size_t most_bytes() const = 0;
  virtual std::size_t held_bytes() = 0;
};

// Decoded sound: interleaved signed 16-bit samples, held whole or streamed.
struct Pcm {
  int rate = 44100;
  int channels = 2;
  std::vector<std::int16_t, UnfilledAllocator<std::int16_t>> samples;
  // A track still being decoded front to back counts here the frames written so far, which are
  // final; without a count the whole track is there.
  std::shared_ptr<std::atomic<std::size_t>> written;
  // A streamed track (stereo only) holds no samples of its own: its chunks come from here.
  std::shared_ptr<PcmStream> stream;
  std::size_t streamed_frames = 0;

  std::size_t frames() const {
    if (stream) return streamed_frames;
    return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
  }
  // The frames that may be played now; a voice that reaches further sounds silence there.
  std::size_t frames_ready() const {
    return written ? std::min(frames(), written->load(std::memory_order_acquire)) : frames();
  }
  std::uint32_t length_ms() const {
    return rate > 0 ? static_cast<std::uint32_t>((static_cast<std::uint64_t>(frames()) * 1000) /
                                                 static_cast<std::uint64_t>(rate))
                    : 0;
  }
  // Hands `use(samples, count)` the stereo frames [at, at + n) that may be played now, in
  // contiguous runs from `at` on, up to the first one that may not; returns how many it handed.
  template <class Use>
  std::size_t read(std::size_t at, std::size_t n, Use use) const {
    if (at >= frames()) return 0;
    n = std::min(n, frames() - at);
    if (!stream) {
      const std::size_t ready = frames_ready();
      if (at >= ready) return 0;
      n = std::min(n, ready - at);
      use(samples.data() + at * 2, n);
      return n;
    }
    const std::size_t per_chunk = stream->chunk_frames();
    std::size_t done = 0;
    while (done < n) {
      const std::size_t f = at + done;
      const std::shared_ptr<const PcmChunk> c = stream->chunk(f / per_chunk);
      const std::size_t offset = f % per_chunk;
      if (!c || offset >= c->frames()) break;
      const std::size_t k = std::min(n - done, c->frames() - offset);
      use(c->samples.data() + offset * 2, k);
      done += k;
    }
    return done;
  }
};

// The sound device: one voice per sound player, all mixed together.
class Audio {
 public:
  virtual ~Audio() = default;
  // Starts `track` on `voice` from frame `from_frame`, replacing whatever that voice played: as
  // it would have sounded had it started at `due_ms` on the window's clock (the loop may come
  // to a cue a little after it fell due).
  virtual void play(int voice, std::shared_ptr<const Pcm> track, std::size_t from_frame, std::uint64_t due_ms) = 0;
  virtual void stop(int voice) = 0;
};

// A sound device that plays nothing: the game runs silent on a machine without one.
class SilentAudio final : public Audio {
 public:
  void play(int, std::shared_ptr<const Pcm>, std::size_t, std::uint64_t) override {}
  void stop(int) override {}
};

}  // namespace platform
