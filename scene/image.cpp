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
    if (from.width() != w || from.height() != h) {
      const bool same_size = stretched_ && stretched_->w == w && stretched_->h == h;
      if (stretched_from_ != from.id() || !same_size) {
        // A new picture at the size of the last one goes into the same pixels: at a large window
        // size, fresh memory costs as much to fault in as the stretch itself.
        if (!same_size) stretched_ = make_surface(w, h, Fill::None);
        resample_any(*from.surface(), *stretched_);
        stretched_from_ = from.id();
      }
      SDL_Rect place = bounds;
      blit(*stretched_, frame, place, Transparent);
      return;
    }
    stretched_.reset();  // painted from a picture scaled ahead: its own pixels are not needed
    SDL_Rect place = bounds;
    blit(*from.surface(), frame, place, Transparent);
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
