// Painting images: stretching is done once per picture and size, then it is a plain blit.
#include "scene/image.h"

namespace scene {

namespace {

void blit(const scene::Picture& p, const SDL_Rect* source, SDL_Surface& frame, SDL_Rect& place, bool transparent) {
  SDL_Surface* s = p.surface();
  SDL_SetColorKey(s, transparent ? SDL_TRUE : SDL_FALSE, p.bottom_left());
  SDL_BlitSurface(s, const_cast<SDL_Rect*>(source), &frame, &place);
}

}  // namespace

void Image::paint(SDL_Surface& frame) const {
  if (Picture.empty() || Width <= 0 || Height <= 0) return;
  const SDL_Rect bounds{Left, Top, Width, Height};
  const ClipTo clip(frame, bounds);
  if (Stretch && (Picture.width() != Width || Picture.height() != Height)) {
    if (stretched_from_ != Picture.id() || stretched_.width() != Width || stretched_.height() != Height) {
      SurfacePtr scaled = make_surface(Width, Height);
      SDL_SoftStretchLinear(Picture.surface(), nullptr, scaled.get(), nullptr);
      stretched_ = scene::Picture(std::move(scaled));
      stretched_from_ = Picture.id();
    }
    SDL_Rect place = bounds;
    blit(stretched_, nullptr, frame, place, Transparent);
  } else {
    SDL_Rect place{Left, Top, 0, 0};
    if (Center && !Stretch) {
      place.x += (Width - Picture.width()) / 2;
      place.y += (Height - Picture.height()) / 2;
    }
    blit(Picture, nullptr, frame, place, Transparent);
  }
}

void Image::describe_look(std::vector<std::int64_t>& look) const {
  Element::describe_look(look);
  look.push_back(static_cast<std::int64_t>(Picture.id()));
  look.push_back((Transparent ? 1 : 0) | (Stretch ? 2 : 0) | (Center ? 4 : 0));
}

}  // namespace scene
