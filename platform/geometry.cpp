// Rectangle overlap, the one geometric service the game asks of the platform.
#include "platform/platform.h"

#include <algorithm>

namespace platform {

Size overlap(const Rect& a, const Rect& b) {
  const int across = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const int down = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return {std::max(0, across), std::max(0, down)};
}

}  // namespace platform
