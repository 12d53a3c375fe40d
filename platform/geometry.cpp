// Rectangle overlap, and the nearest point inside a rectangle for a held pointer.
#include <algorithm>

#include "platform/platform.h"

namespace platform {

Size overlap(const Rect& a, const Rect& b) {
  const int across = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const int down = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return {std::max(0, across), std::max(0, down)};
}

Point nearest_inside(const Rect& r, Point p) {
  return {std::clamp(p.x, r.x, r.x + std::max(1, r.w) - 1), std::clamp(p.y, r.y, r.y + std::max(1, r.h) - 1)};
}

}  // namespace platform
