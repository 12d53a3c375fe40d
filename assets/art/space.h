// Deep-space scenery shared by every picture: sky, nebulae, stars, planets and rocks.
#pragma once

#include "assets/art/art.h"

namespace art {

void deep_space(cairo_t* cr, int w, int h, Rgb top, Rgb bottom);
// Adds a wispy gas cloud; strength is the brightest it may add (0 … 1).
void nebula(Canvas& c, std::uint32_t seed, Rgb a, Rgb b, double strength, double scale, double coverage = 0.5,
            bool ridged = false);
void stars(cairo_t* cr, int w, int h, std::uint64_t seed, int count, double brightness);
// Faint pin-point stars for the battle backgrounds: smaller and dimmer than any sprite, with no
// glints, so nothing in the sky is mistaken for the ship.
void distant_stars(cairo_t* cr, int w, int h, std::uint64_t seed, int count, double brightness);

struct PlanetLook {
  Rgb light, dark, atmosphere;
  double light_x = -0.6, light_y = -0.5;  // direction towards the sun
  double ambient = 0.06;
  double bands = 6;  // band frequency across the disk
  std::uint32_t seed = 1;
  double strength = 1;  // scales sunlight and atmosphere: below 1 for far-off scenery
};
void planet(Canvas& c, double cx, double cy, double r, const PlanetLook& look);
// `img` holds `pixels` pixels per drawing unit; the rock's place and size are in drawing units.
void asteroid(Image& img, double cx, double cy, double r, std::uint64_t seed, double light, double spin,
              Scale pixels = {});

// Battle background n (1 … 3), 640 x 400 drawing units at `scale` pixels each.
Image background(int n, Scale scale = {});

}  // namespace art
