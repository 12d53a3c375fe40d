// Painting images: stretching is done once per picture and size, then it is a plain blit. A
// picture stretched beyond its own size is painted from its sharper copy where the picture
// worker has one that fits.
#include "scene/image.h"

#include "scene/form.h"

namespace scene {

namespace {

void blit(SDL_Surface& s, SDL_Surface& frame, SDL_Rect& place, bool transparent) {
  SDL_SetColorKey(&s, transparent ? SDL_TRUE : SDL_FALSE, bottom_left(s));
  SDL_BlitSurface(&s, nullptr, &frame, &place);
}

}  // namespace

scene::Picture Image::stretched_from() const {
  if (!Stretch || Picture.empty() || (Picture.width() == Width && Picture.height() == Height)) return Picture;
  return owner_.pictures().stretched(Picture, Width, Height);
}

void Image::paint(SDL_Surface& frame) const {
  if (Picture.empty() || Width <= 0 || Height <= 0) return;
  const SDL_Rect bounds{Left, Top, Width, Height};
  const ClipTo clip(frame, bounds);
  const scene::Picture from = stretched_from();
  if (Stretch && (from.width() != Width || from.height() != Height)) {
    const bool same_size = stretched_ && stretched_->w == Width && stretched_->h == Height;
    if (stretched_from_ != from.id() || !same_size) {
      // A new picture at the size of the last one goes into the same pixels: at a large window
      // size, fresh memory costs as much to fault in as the stretch itself.
      if (!same_size) stretched_ = make_surface(Width, Height, Fill::None);
      resample_any(*from.surface(), *stretched_);
      stretched_from_ = from.id();
    }
    SDL_Rect place = bounds;
    blit(*stretched_, frame, place, Transparent);
  } else {
    if (Stretch) stretched_.reset();  // painted from a picture scaled ahead: its own pixels are not needed
    SDL_Rect place{Left, Top, 0, 0};
    if (Center && !Stretch) {
      place.x += (Width - from.width()) / 2;
      place.y += (Height - from.height()) / 2;
    }
    blit(*from.surface(), frame, place, Transparent);
  }
}

void Image::describe_look(std::vector<std::int64_t>& look) const {
  Element::describe_look(look);
  look.push_back(static_cast<std::int64_t>(Picture.id()));
  look.push_back((Transparent ? 1 : 0) | (Stretch ? 2 : 0) | (Center ? 4 : 0));
  // A sharper copy that has come since the last paint is worth painting again.
  if (Stretch && !Picture.empty()) look.push_back(static_cast<std::int64_t>(stretched_from().id()));
}

}  // namespace scene
