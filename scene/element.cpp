/*
 * Registers each element with its form on construction, and supplies the basic look values and the
 * scoped clip rectangle.
 */
#include "scene/element.h"

#include "scene/form.h"

namespace scene {

Element::Element(Form& owner, std::string name) : owner_(owner), name_(std::move(name)) { owner.adopt(*this); }

void Element::describe_look(std::vector<std::int64_t>& look) const {
  look.insert(look.end(), {Left, Top, Width, Height});
}

ClipTo::ClipTo(SDL_Surface& frame, const SDL_Rect& bounds) : frame_(frame) {
  SDL_GetClipRect(&frame, &old_);
  SDL_Rect both{0, 0, 0, 0};
  // Without overlap the clip becomes empty and nothing is drawn.
  if (SDL_IntersectRect(&old_, &bounds, &both) == SDL_FALSE) both = {0, 0, 0, 0};
  SDL_SetClipRect(&frame, &both);
}

}  // namespace scene
