// Paints the window: only the rectangles whose look changed, elements in stacking order, and
// presents them, at most once per display refresh. A fresh framebuffer (after the window grew)
// larger than kPixelsPerFreshBand is painted one band of rows at a time, a band a refresh: its
// memory is new to the system, and faulting all of it in at once holds the loop for several
// frames on a large window. A paced paint larger than that (a launch or a new background on a
// large window) is presented in the loop's next turn, straight after the events and timers that
// came meanwhile: painting and handing the picture to the display each take most of a refresh
// there, and together they would hold the loop for more than one.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "scene/damage_tracker.h"

namespace scene {

struct Layers;

class Painter {
 public:
  // Paints `layers` into `window`'s canvas.
  Painter(platform::Window& window, const Layers& layers) : window_(window), layers_(layers) {}

  // The window at its design size (640 x 460) is painted whole; on a large one a band is
  // painted and presented within a refresh even while the system faults its memory in.
  static constexpr int kPixelsPerFreshBand = 640 * 460;

  // Everything is painted again, as after an exposure.
  void repaint_all() { damage_.mark_whole(); }
  // Paints and presents every rectangle whose look changed, now; false if none did. `client`
  // is the laid-out size of the window, `color` its own, shown where no picture covers it.
  bool paint_if_changed(platform::Size client, SDL_Color color, bool in_bands) {
    return paint(client, color, in_bands, false);
  }
  // The same in bands, unless the window has presented in this refresh period already: then
  // the changes wait for the next period, which due() gives. A large paint's present waits for
  // the next call, which due() asks for at once.
  bool paint_paced(platform::Size client, SDL_Color color);
  // When a paint is owed: changes held back by pacing, the next band of a fresh framebuffer, or
  // the present of a large paint.
  std::optional<std::uint64_t> due() const { return due_; }
  // Once a frame is presented in this refresh period: the first millisecond of the next one,
  // before which nothing more can be shown; otherwise 0.
  std::uint64_t quiet_until() const;

 private:
  // Shows what was painted and not yet presented, if the canvas it was painted on is still the
  // window's; false if it showed nothing.
  bool present_owed();
  // Puts in areas_ what this paint covers.
  // `canvas` in logical pixels; a band holds kPixelsPerFreshBand device pixels at `scale`.
  void plan(const platform::Rect& canvas, bool fresh, bool in_bands, int scale);
  // Paints the changes; presents them with whatever is owed, unless `hold_large` and they are
  // more than kPixelsPerFreshBand device pixels: then they are owed.
  bool paint(platform::Size client, SDL_Color color, bool in_bands, bool hold_large);
  void paint_area(SDL_Surface& canvas, int scale, const platform::Rect& area, const std::vector<platform::Rect>& solid,
                  SDL_Color color) const;
  // The first millisecond of the refresh period after the one presented in.
  std::uint64_t next_period(double period) const;

  platform::Window& window_;
  const Layers& layers_;
  DamageTracker damage_;
  std::vector<platform::Rect> areas_;         // of the paint under way, in logical pixels
  std::vector<platform::Rect> device_areas_;  // painted on the canvas and not yet presented
  const SDL_Surface* painted_canvas_ = nullptr;
  platform::Size painted_canvas_size_;
  std::vector<platform::Rect> unpainted_bands_;  // of a fresh framebuffer, last band first
  // Presents are paced on a grid of refresh periods, at most one in each.
  std::optional<std::int64_t> presented_in_period_;
  std::optional<std::uint64_t> due_;
};

}  // namespace scene
