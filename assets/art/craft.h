// The game's three objects as vector drawings: the Viper fighter, the Zorvan bio-craft and
// the spiked mine. Each is drawn around a centre, fits a circle of the given radius and
// points "up" at heading 0 (radians, clockwise), so the same drawing serves sprites and scenes.
#pragma once

#include "assets/art/art.h"

namespace art {

struct CraftLook {
  double engine = 0.6;  // exhaust brightness 0 … 1.2 (above 1 adds a flame)
  bool detail = false;  // panel lines and decals, for large renders only
};

void draw_viper(cairo_t* cr, double cx, double cy, double radius, double heading, const CraftLook& look = {});
void draw_zorvan(cairo_t* cr, double cx, double cy, double radius, double heading, const CraftLook& look = {});
// phase 0 … 1 is one full turn of the mine with one pulse of its lamp.
void draw_mine(cairo_t* cr, double cx, double cy, double radius, double phase);

// Palette shared by sprites, pictures and the status strip.
namespace ink {
inline constexpr Rgb outline = rgb8(14, 18, 36);
inline constexpr Rgb hull_light = rgb8(240, 243, 250);
inline constexpr Rgb hull_mid = rgb8(172, 182, 202);
inline constexpr Rgb hull_dark = rgb8(84, 94, 120);
inline constexpr Rgb cobalt = rgb8(40, 108, 235);
inline constexpr Rgb cyan = rgb8(110, 225, 255);
// The Viper's own colours: a saturated orange livery and hot engines, which no sky shares.
inline constexpr Rgb livery = rgb8(255, 108, 20);
inline constexpr Rgb livery_light = rgb8(255, 178, 70);
inline constexpr Rgb engine = rgb8(255, 150, 44);
inline constexpr Rgb zorvan_light = rgb8(246, 120, 226);
inline constexpr Rgb zorvan_mid = rgb8(190, 40, 160);
inline constexpr Rgb zorvan_dark = rgb8(80, 10, 78);
inline constexpr Rgb zorvan_green = rgb8(150, 255, 100);
inline constexpr Rgb steel_light = rgb8(210, 214, 224);
inline constexpr Rgb steel_dark = rgb8(58, 62, 76);
inline constexpr Rgb amber = rgb8(255, 176, 48);
inline constexpr Rgb alert = rgb8(255, 64, 48);
inline constexpr Rgb panel_text = rgb8(150, 196, 222);
}  // namespace ink

}  // namespace art
