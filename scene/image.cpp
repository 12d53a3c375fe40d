// Painting images: stretching is done once per picture and size, then it is a plain blit.
#include "scene/image.h"

namespace scene {

namespace {

void blit(SDL_Surface& s, SDL_Surface& frame, SDL_Rect& place, bool transparent) {
  SDL_SetColorKey(&s, transparent ? SDL_TRUE : SDL_FALSE, bottom_left(s));
  SDL_BlitSurface(&s, nullptr, &frame, &place);
}

}  // namespace

void Image::paint(SDL_Surface& frame) const {
  if (Picture.empty() || Width <= 0 || Height <= 0) return;
  const SDL_Rect bounds{Left, Top, Width, Height};
  const ClipTo clip(frame, bounds);
  if (Stretch && (Picture.width() != Width || Picture.height() != Height)) {
    const bool same_size = stretched_ && stretched_->w == Width && stretched_->h == Height;
    if (stretched_from_ != Picture.id() || !same_size) {
      // A new picture at the size of the last one goes into the same pixels: at a large window
      // size, fresh memory costs as much to fault in as the stretch itself.
      if (!same_size) stretched_ = make_surface(Width, Height, Fill::None);
      if (SDL_SoftStretchLinear(Picture.surface(), nullptr, stretched_.get(), nullptr) != 0) {
        SDL_FillRect(stretched_.get(), nullptr, 0xFF000000u);  // a picture in another pixel format
        SDL_BlitScaled(Picture.surface(), nullptr, stretched_.get(), nullptr);
      }
      stretched_from_ = Picture.id();
    }
    SDL_Rect place = bounds;
    blit(*stretched_, frame, place, Transparent);
  } else {
    SDL_Rect place{Left, Top, 0, 0};
    if (Center && !Stretch) {
      place.x += (Width - Picture.width()) / 2;
      place.y += (Height - Picture.height()) / 2;
    }
    blit(*Picture.surface(), frame, place, Transparent);
  }
}

void Image::describe_look(std::vector<std::int64_t>& look) const {
  Element::describe_look(look);
  look.push_back(static_cast<std::int64_t>(Picture.id()));
  look.push_back((Transparent ? 1 : 0) | (Stretch ? 2 : 0) | (Center ? 4 : 0));
}

}  // namespace scene
