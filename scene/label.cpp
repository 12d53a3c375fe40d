// Painting labels: the caption is drawn once per change and then blitted.
#include "scene/label.h"

#include <functional>

#include "scene/font.h"

namespace scene {

void Label::paint(SDL_Surface& frame) const {
  if (Width <= 0 || Height <= 0) return;
  const SDL_Rect bounds{Left, Top, Width, Height};
  SDL_SetClipRect(&frame, &bounds);
  if (!Transparent) SDL_FillRect(&frame, &bounds, SDL_MapRGBA(frame.format, Background.r, Background.g, Background.b, 255));
  if (Font != nullptr) {
    if (text_of_ != Caption || (text_.empty() && !Caption.empty())) {
      text_ = Font->render(Caption, Color);
      text_of_ = Caption;
    }
    if (!text_.empty()) {
      SDL_Rect place{Left, Top, 0, 0};
      if (Centered) place.x += (Width - text_.width()) / 2;
      SDL_BlitSurface(text_.surface(), nullptr, &frame, &place);
    }
  }
  SDL_SetClipRect(&frame, nullptr);
}

void Label::describe_look(std::vector<std::int64_t>& look) const {
  Element::describe_look(look);
  look.push_back(static_cast<std::int64_t>(std::hash<std::string>{}(Caption)));
}

}  // namespace scene
