// Painting images: a stretched picture is scaled to the image's size on the picture worker, from
// its sharper copy where one fits, and painted as a plain blit; until it is there the picture
// stands in, enlarged by picking pixels.
#include "scene/image.h"

#include "scene/form.h"

namespace scene {

namespace {

void blit(SDL_Surface& s, SDL_Surface& frame, SDL_Rect& place, bool transparent) {
  SDL_SetColorKey(&s, transparent ? SDL_TRUE : SDL_FALSE, bottom_left(s));
  SDL_BlitSurface(&s, nullptr, &frame, &place);
}

}  // namespace

scene::Picture Image::stretched_from(int scale) const {
  const int w = Width * scale, h = Height * scale;
  if (!Stretch || Picture.empty() || (Picture.width() == w && Picture.height() == h)) return Picture;
  return owner_.pictures().stretched(Picture, w, h);
}

const scene::Picture& Image::natural(int scale) const {
  if (scale <= 1) return Picture;
  if (natural_of_ != Picture.id() || natural_scale_ != scale) {
    natural_ = at_device_scale(Picture, scale);
    natural_of_ = Picture.id();
    natural_scale_ = scale;
  }
  return natural_;
}

void Image::paint(SDL_Surface& frame, int scale) const {
  if (Picture.empty() || Width <= 0 || Height <= 0) return;
  const int w = Width * scale, h = Height * scale;
  const SDL_Rect bounds{Left * scale, Top * scale, w, h};
  const ClipTo clip(frame, bounds);
  if (Stretch) {
    const scene::Picture from = stretched_from(scale);
    SDL_Rect place = bounds;
    if (from.width() == w && from.height() == h) {
      blit(*from.surface(), frame, place, Transparent);
      return;
    }
    // Until the picture worker has scaled it to this size, the picture stands in enlarged pixel
    // by pixel, which costs no more than a copy; the scaled one replaces it as soon as it comes.
    SDL_Surface& s = *from.surface();
    SDL_SetColorKey(&s, Transparent ? SDL_TRUE : SDL_FALSE, bottom_left(s));
    SDL_BlitScaled(&s, nullptr, &frame, &place);
    return;
  }
  const scene::Picture& shown = natural(scale);
  SDL_Rect place = bounds;
  if (Center) {
    place.x += (Width - Picture.width()) / 2 * scale;
    place.y += (Height - Picture.height()) / 2 * scale;
  }
  blit(*shown.surface(), frame, place, Transparent);
}

void Image::describe_look(std::vector<std::int64_t>& look) const {
  Element::describe_look(look);
  look.push_back(static_cast<std::int64_t>(Picture.id()));
  look.push_back((Transparent ? 1 : 0) | (Stretch ? 2 : 0) | (Center ? 4 : 0));
  // A sharper copy that has come since the last paint is worth painting again.
  if (Stretch && !Picture.empty())
    look.push_back(static_cast<std::int64_t>(stretched_from(owner_.window().device_scale()).id()));
}

}  // namespace scene
