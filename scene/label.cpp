// Painting labels: the caption is drawn once per change and then blitted.
#include "scene/label.h"

#include <cstdint>
#include <functional>

#include "scene/font.h"

namespace scene {

void Label::paint(SDL_Surface& frame, int scale) const {
  if (Width <= 0 || Height <= 0) return;
  const SDL_Rect bounds{Left * scale, Top * scale, Width * scale, Height * scale};
  const ClipTo clip(frame, bounds);
  if (!Transparent)
    SDL_FillRect(&frame, &bounds, SDL_MapRGBA(frame.format, Background.r, Background.g, Background.b, 255));
  if (Font != nullptr) {
    // The drawn text is reused while caption and scale match. An empty result for a non-empty
    // caption is not kept as final: the next paint draws it again.
    if (text_of_ != Caption || text_scale_ != scale || (text_.empty() && !Caption.empty())) {
      text_ = Font->render(Caption, Color, scale);  // drawn at the device size, not enlarged
      text_of_ = Caption;
      text_scale_ = scale;
    }
    if (!text_.empty()) {
      SDL_Rect place = bounds;
      // Both widths are in device pixels: text 120 wide in a box 200 wide moves right by 40. Text
      // wider than the box gives a negative shift and starts left of it.
      if (Centered) place.x += (bounds.w - text_.width()) / 2;
      SDL_BlitSurface(text_.surface(), nullptr, &frame, &place);
    }
  }
}

void Label::describe_look(std::vector<std::int64_t>& look) const {
  Element::describe_look(look);
  look.push_back(static_cast<std::int64_t>(std::hash<std::string>{}(Caption)));
  // Packs a colour into one integer, red in the highest byte: 240, 240, 240 becomes 0xF0F0F0.
  const auto rgb = [](SDL_Color c) { return static_cast<std::int64_t>(c.r) << 16 | c.g << 8 | c.b; };
  look.insert(look.end(), {rgb(Color), rgb(Background), (Centered ? 1 : 0) | (Transparent ? 2 : 0),
                           static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(Font))});
}

}  // namespace scene
