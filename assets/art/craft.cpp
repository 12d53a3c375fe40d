// Vector drawings of the Viper, the Zorvan and the mine, in unit space (radius 1, nose at -y).
#include "assets/art/craft.h"

#include <algorithm>
#include <cmath>

namespace art {

namespace {

struct Pt {
  double x, y;
};

// Mirrored outline: the right-hand points from nose to tail, reflected for the left side.
void mirrored_polygon(cairo_t* cr, const Pt* right, int n) {
  cairo_move_to(cr, right[0].x, right[0].y);
  for (int i = 1; i < n; ++i) cairo_line_to(cr, right[i].x, right[i].y);
  for (int i = n - 1; i >= 0; --i)
    if (right[i].x != 0) cairo_line_to(cr, -right[i].x, right[i].y);
  cairo_close_path(cr);
}

// Line width in device pixels while the unit transform is active.
void line_px(cairo_t* cr, double px) {
  double ux = px, uy = 0;
  cairo_device_to_user_distance(cr, &ux, &uy);
  cairo_set_line_width(cr, std::hypot(ux, uy));
}

void glow_dot(cairo_t* cr, double x, double y, double r, Rgb c, double a) {
  cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, r);
  add_stop(g, 0, mix(c, rgb8(255, 255, 255), 0.6), a);
  add_stop(g, 0.35, c, a * 0.85);
  add_stop(g, 1, c, 0);
  cairo_set_source(cr, g);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

void enter_unit(cairo_t* cr, double cx, double cy, double radius, double heading) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, heading);
  cairo_scale(cr, radius, radius);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
}

constexpr Pt kViper[] = {{0, -1.0},   {0.09, -0.8}, {0.15, -0.55}, {0.18, -0.3}, {0.32, -0.16}, {0.92, 0.4},
                         {0.94, 0.6}, {0.6, 0.62},  {0.36, 0.68},  {0.33, 0.86}, {0.1, 0.86},   {0, 0.78}};

// Leading-edge band of the right wing, in the ship's livery colour.
constexpr Pt kWingBand[] = {{0.28, -0.12}, {0.92, 0.4}, {0.94, 0.6}, {0.78, 0.6}, {0.26, 0.1}};

void bulb_path(cairo_t* cr) {
  cairo_move_to(cr, 0, -0.54);
  cairo_curve_to(cr, 0.42, -0.54, 0.70, -0.10, 0.66, 0.28);
  cairo_curve_to(cr, 0.62, 0.66, 0.30, 0.86, 0, 0.86);
  cairo_curve_to(cr, -0.30, 0.86, -0.62, 0.66, -0.66, 0.28);
  cairo_curve_to(cr, -0.70, -0.10, -0.42, -0.54, 0, -0.54);
  cairo_close_path(cr);
}

void polygon(cairo_t* cr, const Pt* pts, int n, double mirror = 1) {
  cairo_move_to(cr, mirror * pts[0].x, pts[0].y);
  for (int i = 1; i < n; ++i) cairo_line_to(cr, mirror * pts[i].x, pts[i].y);
  cairo_close_path(cr);
}

// A soft highlight or shade laid over whatever is clipped, fading out from its centre.
void sheen(cairo_t* cr, double x, double y, double r, Rgb c, double a) {
  cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, r);
  add_stop(g, 0, c, a);
  add_stop(g, 1, c, 0);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
}

}  // namespace

// The Viper: a silver delta with orange leading edges and two hot engines. No dark outline: the
// silhouette is carried by its shading, so on the black key its edge blends cleanly into space.
// The light rides with the ship (from ahead), so every heading is the same picture turned.
void draw_viper(cairo_t* cr, double cx, double cy, double radius, double heading, const CraftLook& look) {
  enter_unit(cr, cx, cy, radius, heading);
  const double hot = std::min(look.engine, 1.0);

  // Exhaust under the hull: a warm halo, and above full thrust a flame.
  for (const double side : {-1.0, 1.0}) {
    const double x = side * 0.2;
    if (look.engine > 1.0) {
      const double len = 0.35 + 0.5 * (look.engine - 1.0);
      cairo_save(cr);
      cairo_translate(cr, x, 0.84);
      cairo_scale(cr, 0.11, len);
      cairo_pattern_t* f = cairo_pattern_create_radial(0, 0.2, 0, 0, 0.2, 1);
      add_stop(f, 0, rgb8(255, 255, 236), 0.95);
      add_stop(f, 0.3, ink::engine, 0.85);
      add_stop(f, 1, ink::livery, 0);
      cairo_set_source(cr, f);
      cairo_arc(cr, 0, 0.6, 1, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_pattern_destroy(f);
      cairo_restore(cr);
    }
    if (hot > 0) glow_dot(cr, x, 0.86, 0.12 + 0.1 * hot, ink::engine, std::min(1.0, 0.45 + 0.6 * hot));
  }

  // Hull, rounded across its width like a fuselage and brighter towards the nose.
  mirrored_polygon(cr, kViper, int(std::size(kViper)));
  cairo_pattern_t* hull = cairo_pattern_create_linear(-0.9, 0, 0.9, 0);
  add_stop(hull, 0, ink::hull_dark);
  add_stop(hull, 0.3, ink::hull_mid);
  add_stop(hull, 0.5, ink::hull_light);
  add_stop(hull, 0.7, ink::hull_mid);
  add_stop(hull, 1, ink::hull_dark);
  cairo_set_source(cr, hull);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(hull);
  cairo_save(cr);
  cairo_clip(cr);
  cairo_pattern_t* along = cairo_pattern_create_linear(0, -1, 0, 0.85);
  add_stop(along, 0, rgb8(255, 255, 255), 0.35);
  add_stop(along, 0.45, rgb8(255, 255, 255), 0);
  add_stop(along, 0.7, ink::hull_dark, 0);
  add_stop(along, 1, ink::hull_dark, 0.45);
  cairo_set_source(cr, along);
  cairo_paint(cr);
  cairo_pattern_destroy(along);

  // Livery: orange leading edges and wing tips, the colour no star in the sky shares.
  for (const double s : {-1.0, 1.0}) polygon(cr, kWingBand, int(std::size(kWingBand)), s);
  cairo_pattern_t* band = cairo_pattern_create_linear(0, -0.1, 0, 0.6);
  add_stop(band, 0, ink::livery_light);
  add_stop(band, 1, ink::livery);
  cairo_set_source(cr, band);
  cairo_fill(cr);
  cairo_pattern_destroy(band);
  // Nose flash.
  const Pt flash[] = {{0, -0.98}, {0.07, -0.82}, {0.09, -0.70}, {0, -0.76}};
  mirrored_polygon(cr, flash, 4);
  set(cr, ink::livery);
  cairo_fill(cr);

  // Dorsal spine catching the light.
  const Pt spine[] = {{0, -0.9}, {0.05, -0.6}, {0.075, 0.45}, {0, 0.66}};
  mirrored_polygon(cr, spine, 4);
  cairo_pattern_t* sp = cairo_pattern_create_linear(0, -0.9, 0, 0.66);
  add_stop(sp, 0, rgb8(255, 255, 255), 0.9);
  add_stop(sp, 1, ink::hull_mid, 0.6);
  cairo_set_source(cr, sp);
  cairo_fill(cr);
  cairo_pattern_destroy(sp);

  if (look.detail) {
    set(cr, ink::hull_dark, 0.5);
    line_px(cr, std::max(1.0, radius / 90));
    for (const double s : {-1.0, 1.0}) {
      cairo_move_to(cr, s * 0.22, 0.16);
      cairo_line_to(cr, s * 0.66, 0.50);
      cairo_move_to(cr, s * 0.16, 0.24);
      cairo_line_to(cr, s * 0.32, 0.56);
      cairo_move_to(cr, s * 0.10, -0.12);
      cairo_line_to(cr, s * 0.16, -0.12);
    }
    cairo_move_to(cr, -0.09, 0.28);
    cairo_line_to(cr, 0.09, 0.28);
    cairo_stroke(cr);
    // Squadron chevrons.
    for (const double s : {-1.0, 1.0}) {
      cairo_move_to(cr, s * 0.40, 0.36);
      cairo_line_to(cr, s * 0.50, 0.32);
      cairo_line_to(cr, s * 0.60, 0.42);
      cairo_line_to(cr, s * 0.50, 0.40);
      cairo_close_path(cr);
    }
    set(cr, rgb8(255, 255, 255), 0.85);
    cairo_fill(cr);
  }
  cairo_restore(cr);

  // Engine nozzles, glowing from inside.
  for (const double s : {-1.0, 1.0}) {
    rounded_rect(cr, s * 0.2 - 0.085, 0.68, 0.17, 0.16, 0.05);
    cairo_pattern_t* n = cairo_pattern_create_linear(0, 0.68, 0, 0.84);
    add_stop(n, 0, ink::steel_dark);
    add_stop(n, 1, mix(ink::steel_dark, ink::engine, 0.3 + 0.7 * hot));
    cairo_set_source(cr, n);
    cairo_fill(cr);
    cairo_pattern_destroy(n);
  }

  // Canopy: dark glass with the sky's reflection along its top.
  cairo_save(cr);
  cairo_translate(cr, 0, -0.44);
  cairo_scale(cr, 0.085, 0.2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_pattern_t* glass = cairo_pattern_create_linear(0, -0.64, 0, -0.24);
  add_stop(glass, 0, ink::cyan);
  add_stop(glass, 0.5, rgb8(30, 76, 130));
  add_stop(glass, 1, rgb8(18, 34, 70));
  cairo_set_source(cr, glass);
  cairo_fill(cr);
  cairo_pattern_destroy(glass);
  if (look.detail) {
    cairo_save(cr);
    cairo_translate(cr, -0.025, -0.52);
    cairo_scale(cr, 0.022, 0.07);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    set(cr, rgb8(255, 255, 255), 0.8);
    cairo_fill(cr);
  }

  // Wing-tip lights in the livery colour.
  for (const double s : {-1.0, 1.0}) glow_dot(cr, s * 0.88, 0.56, 0.1, ink::livery_light, 1.0);
  cairo_restore(cr);
}

// The Zorvan: a living bulb of magenta shell with glowing green eyes and vein, forward
// mandibles, side spurs and trailing tendrils; shaded like wet carapace, with no outline.
void draw_zorvan(cairo_t* cr, double cx, double cy, double radius, double heading, const CraftLook& look) {
  enter_unit(cr, cx, cy, radius, heading);

  // Tail tendrils trail behind the bulb.
  set(cr, mix(ink::zorvan_mid, ink::zorvan_green, 0.35));
  line_px(cr, std::max(1.4, radius / 12));
  cairo_move_to(cr, 0.16, 0.78);
  cairo_curve_to(cr, 0.2, 0.9, 0.34, 0.88, 0.36, 0.96);
  cairo_move_to(cr, -0.16, 0.78);
  cairo_curve_to(cr, -0.2, 0.9, -0.34, 0.88, -0.36, 0.96);
  cairo_move_to(cr, 0, 0.84);
  cairo_line_to(cr, 0, 0.98);
  cairo_stroke(cr);

  // Side spurs.
  for (const double s : {-1.0, 1.0}) {
    cairo_move_to(cr, s * 0.56, -0.04);
    cairo_curve_to(cr, s * 0.8, 0.0, s * 0.94, 0.16, s * 0.96, 0.34);
    cairo_curve_to(cr, s * 0.82, 0.27, s * 0.7, 0.28, s * 0.58, 0.36);
    cairo_close_path(cr);
  }
  cairo_pattern_t* spur = cairo_pattern_create_linear(0, -0.04, 0, 0.36);
  add_stop(spur, 0, ink::zorvan_light);
  add_stop(spur, 1, ink::zorvan_mid);
  cairo_set_source(cr, spur);
  cairo_fill(cr);
  cairo_pattern_destroy(spur);

  // Mandibles reaching forward.
  for (const double s : {-1.0, 1.0}) {
    cairo_move_to(cr, s * 0.16, -0.4);
    cairo_curve_to(cr, s * 0.5, -0.56, s * 0.42, -0.9, s * 0.12, -0.99);
    cairo_curve_to(cr, s * 0.24, -0.8, s * 0.24, -0.62, s * 0.03, -0.5);
    cairo_close_path(cr);
  }
  cairo_pattern_t* jaw = cairo_pattern_create_linear(0, -1, 0, -0.4);
  add_stop(jaw, 0, rgb8(255, 190, 246));
  add_stop(jaw, 1, ink::zorvan_mid);
  cairo_set_source(cr, jaw);
  cairo_fill(cr);
  cairo_pattern_destroy(jaw);

  // The bulb, lit from ahead and to one side, with a wet highlight.
  bulb_path(cr);
  cairo_pattern_t* shell = cairo_pattern_create_radial(-0.1, -0.18, 0.02, 0, 0.12, 0.86);
  add_stop(shell, 0, ink::zorvan_light);
  add_stop(shell, 0.5, ink::zorvan_mid);
  add_stop(shell, 1, ink::zorvan_dark);
  cairo_set_source(cr, shell);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(shell);
  cairo_save(cr);
  cairo_clip(cr);

  // Carapace ridges, bowed towards the tail: soft shadow below a lit crest.
  line_px(cr, look.detail ? std::max(1.0, radius / 50) : 1.0);
  for (int i = 0; i < 3; ++i) {
    const double y = 0.14 + 0.22 * i;
    cairo_move_to(cr, -0.7, y - 0.08);
    cairo_curve_to(cr, -0.3, y + 0.12, 0.3, y + 0.12, 0.7, y - 0.08);
  }
  set(cr, ink::zorvan_dark, 0.6);
  cairo_stroke(cr);

  // Glowing vein down the back.
  set(cr, ink::zorvan_green, 0.35);
  line_px(cr, std::max(2.0, radius / 9));
  cairo_move_to(cr, 0, -0.12);
  cairo_line_to(cr, 0, 0.74);
  cairo_stroke(cr);
  set(cr, ink::zorvan_green, 0.9);
  line_px(cr, std::max(1.0, radius / 22));
  cairo_move_to(cr, 0, -0.12);
  cairo_line_to(cr, 0, 0.74);
  cairo_stroke(cr);
  if (look.detail) {
    set(cr, ink::zorvan_green, 0.55);
    line_px(cr, std::max(1.0, radius / 50));
    for (const double s : {-1.0, 1.0}) {
      cairo_move_to(cr, 0, 0.2);
      cairo_curve_to(cr, s * 0.2, 0.25, s * 0.35, 0.2, s * 0.5, 0.35);
      cairo_move_to(cr, 0, 0.45);
      cairo_curve_to(cr, s * 0.15, 0.52, s * 0.3, 0.5, s * 0.4, 0.62);
    }
    cairo_stroke(cr);
  }
  sheen(cr, -0.26, -0.3, 0.34, rgb8(255, 236, 252), 0.55);
  cairo_restore(cr);

  // Eyes.
  cairo_save(cr);
  cairo_translate(cr, 0, -0.28);
  cairo_scale(cr, 0.17, 0.12);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  set(cr, rgb8(24, 70, 24));
  cairo_fill(cr);
  glow_dot(cr, 0, -0.28, 0.17, ink::zorvan_green, 1.0);
  glow_dot(cr, -0.3, -0.16, 0.09, ink::zorvan_green, 0.95);
  glow_dot(cr, 0.3, -0.16, 0.09, ink::zorvan_green, 0.95);
  cairo_restore(cr);
}

// The mine: a dark steel ball with five bold spikes and a red lamp that blinks twice per turn.
// Five spikes repeat only every 72 degrees, so a turn of a few degrees reads as spinning, not
// shimmer. All its shading is fixed to the mine, so each frame is the last one turned.
void draw_mine(cairo_t* cr, double cx, double cy, double radius, double phase) {
  enter_unit(cr, cx, cy, radius, phase * 2 * M_PI);
  constexpr int kSpikes = 5;

  for (int i = 0; i < kSpikes; ++i) {
    cairo_save(cr);
    cairo_rotate(cr, i * 2 * M_PI / kSpikes);
    cairo_move_to(cr, -0.36, -0.3);
    cairo_line_to(cr, -0.05, -0.99);
    cairo_curve_to(cr, -0.02, -1.03, 0.02, -1.03, 0.05, -0.99);
    cairo_line_to(cr, 0.36, -0.3);
    cairo_close_path(cr);
    // A cone: bright on its leading flank, dark on the trailing one.
    cairo_pattern_t* cone = cairo_pattern_create_linear(-0.26, 0, 0.26, 0);
    add_stop(cone, 0, rgb8(255, 252, 244));
    add_stop(cone, 0.45, rgb8(206, 208, 220));
    add_stop(cone, 1, rgb8(96, 98, 116));
    cairo_set_source(cr, cone);
    cairo_fill(cr);
    cairo_pattern_destroy(cone);
    cairo_restore(cr);
  }

  // The dark shell, its highlight turning with it.
  cairo_arc(cr, 0, 0, 0.56, 0, 2 * M_PI);
  cairo_pattern_t* ball = cairo_pattern_create_radial(-0.22, -0.26, 0.02, 0, 0, 0.58);
  add_stop(ball, 0, rgb8(176, 180, 196));
  add_stop(ball, 0.5, rgb8(96, 100, 118));
  add_stop(ball, 1, rgb8(52, 54, 68));
  cairo_set_source(cr, ball);
  cairo_fill(cr);
  cairo_pattern_destroy(ball);

  // The arming lamp: on for a third of each half turn, with a frame of fade each way.
  const double t = std::fmod(phase * 2, 1.0);
  const double lit = std::clamp(std::min((t + 0.025) / 0.05, (0.35 - t) / 0.05), 0.0, 1.0);
  cairo_arc(cr, 0, 0, 0.2, 0, 2 * M_PI);
  set(cr, mix(rgb8(90, 14, 12), rgb8(255, 120, 90), lit));
  cairo_fill(cr);
  if (lit > 0) glow_dot(cr, 0, 0, 0.42, ink::alert, lit);
  cairo_restore(cr);
}

}  // namespace art
