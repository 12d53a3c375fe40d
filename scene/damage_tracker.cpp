/*
 * Finds which parts of the window need repainting and reduces them to few rectangles. Each pass of
 * note() compares every element's bounds and look values with those stored for its position in the
 * list, and queues the old and new places of whatever differs. take() then empties that queue,
 * clipped to the canvas and merged, unless the whole-window flag replaces it with the canvas
 * itself.
 */
#include "scene/damage_tracker.h"

#include <algorithm>

#include "scene/element.h"

namespace scene {

platform::Rect intersection(const platform::Rect& a, const platform::Rect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x0 >= x1 || y0 >= y1) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// What is left of the area after taking each rectangle away, in pieces.
bool covered(platform::Rect area, const std::vector<platform::Rect>& rects) {
  std::vector<platform::Rect> left{area};
  for (const platform::Rect& r : rects) {
    std::vector<platform::Rect> next;
    for (const platform::Rect& a : left) {
      const platform::Rect in = intersection(a, r);
      if (empty(in)) {
        next.push_back(a);
        continue;
      }
      const int x0 = in.x, y0 = in.y, x1 = in.x + in.w, y1 = in.y + in.h;
      // The strips above and below take the full width, the side ones only the overlap's height,
      // so pieces never overlap: 10x10 at the origin less {2,3,4,5} leaves {0,0,10,3}, {0,8,10,2},
      // {0,3,2,5} and {6,3,4,5}.
      if (a.y < y0) next.push_back({a.x, a.y, a.w, y0 - a.y});
      if (y1 < a.y + a.h) next.push_back({a.x, y1, a.w, a.y + a.h - y1});
      if (a.x < x0) next.push_back({a.x, y0, x0 - a.x, y1 - y0});
      if (x1 < a.x + a.w) next.push_back({x1, y0, a.x + a.w - x1, y1 - y0});
    }
    left.swap(next);
    if (left.empty()) return true;
  }
  return left.empty();
}

void merge(std::vector<platform::Rect>& rects) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const platform::Rect& a = rects[i];
        const platform::Rect& b = rects[j];
        if (a.x > b.x + b.w || b.x > a.x + a.w || a.y > b.y + b.h || b.y > a.y + a.h) continue;
        const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        rects[i] = {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        // The grown box may now reach rectangles already passed over, so the search restarts; each
        // merge removes one, so it ends.
        merged = true;
        break;
      }
  }
}

bool DamageTracker::note(const std::vector<Element*>& elements, platform::Size client, SDL_Color color) {
  if (client != looked_client_ || color.r != looked_color_.r || color.g != looked_color_.g ||
      color.b != looked_color_.b || looks_.size() != elements.size()) {
    whole_ = true;
    looked_client_ = client;
    looked_color_ = color;
    looks_.resize(elements.size());
  }
  // Runs even when the whole window is due, so the stored looks are current for the next
  // comparison.
  for (std::size_t i = 0; i < elements.size(); ++i) note(*elements[i], looks_[i]);
  return whole_ || !pending_.empty();
}

void DamageTracker::note(const Element& e, Look& was) {
  if (!e.Visible) {
    if (was.shown) pending_.push_back(was.bounds);
    was.shown = false;
    return;
  }
  const platform::Rect bounds = e.BoundsRect();
  scratch_.clear();
  e.describe_look(scratch_);
  if (was.shown && was.bounds == bounds && was.values == scratch_) return;
  if (was.shown) pending_.push_back(was.bounds);
  pending_.push_back(bounds);
  was.shown = true;
  was.bounds = bounds;
  was.values.swap(scratch_);
}

void DamageTracker::take(const platform::Rect& canvas, std::vector<platform::Rect>& areas) {
  areas.swap(pending_);
  pending_.clear();
  if (whole_) {
    areas.assign(1, canvas);
  } else {
    // Clipping comes before merging, so parts outside the canvas cannot enlarge a merged box.
    for (platform::Rect& r : areas) r = intersection(r, canvas);
    std::erase_if(areas, empty);
    merge(areas);
  }
  whole_ = false;
}

}  // namespace scene
