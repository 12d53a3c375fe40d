// What changed on screen since the last paint: each element's look is kept from one paint to
// the next, and the rectangles whose look changed wait here until painted. The rectangle
// arithmetic the painter needs sits beside it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace scene {

class Element;

// The part two rectangles share; empty when they do not overlap.
platform::Rect intersection(const platform::Rect& a, const platform::Rect& b);
inline bool empty(const platform::Rect& r) { return r.w <= 0 || r.h <= 0; }
// Whether `rects` together cover every pixel of `area`.
bool covered(platform::Rect area, const std::vector<platform::Rect>& rects);
// Overlapping or touching rectangles become their common bounding box, until none overlap or
// touch, so no pixel is painted or sent twice; a sprite's old and new place usually merge.
void merge(std::vector<platform::Rect>& rects);

class DamageTracker {
 public:
  // Notes the rectangles whose look changed since the last look, of `elements` on a window
  // of `client` size and `color`; true if any wait to be painted. A new client size, colour
  // or element count changes the whole window.
  bool note(const std::vector<Element*>& elements, platform::Size client, SDL_Color color);
  // Everything must be painted again, as after an exposure.
  void mark_whole() { whole_ = true; }
  bool whole() const { return whole_; }
  // Adds a rectangle to paint, besides the changes.
  void add(const platform::Rect& r) { pending_.push_back(r); }
  // Hands over what waits to be painted, within `canvas`, and starts afresh: the whole canvas,
  // or the changed rectangles merged.
  void take(const platform::Rect& canvas, std::vector<platform::Rect>& areas);

 private:
  // What an element looked like when its changes were last noted.
  struct Look {
    bool shown = false;
    platform::Rect bounds;
    std::vector<std::int64_t> values;
  };
  void note(const Element& e, Look& was);

  std::vector<Look> looks_;
  std::vector<std::int64_t> scratch_;
  std::vector<platform::Rect> pending_;  // changed since the last paint
  bool whole_ = true;                    // everything waits, as at the start
  platform::Size looked_client_;
  SDL_Color looked_color_{};
};

}  // namespace scene
