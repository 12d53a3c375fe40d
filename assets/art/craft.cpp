// Vector drawings of the Viper, the Zorvan and the mine, in unit space (radius 1, nose at -y).
#include "craft.h"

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

constexpr Pt kViper[] = {{0, -1.0},    {0.07, -0.80}, {0.12, -0.50}, {0.26, -0.30},
                         {0.27, -0.22}, {0.15, -0.22}, {0.16, -0.08}, {0.74, 0.44},
                         {0.76, 0.60},  {0.34, 0.52},  {0.30, 0.80},  {0.12, 0.82},
                         {0, 0.74}};

void bulb_path(cairo_t* cr) {
  cairo_move_to(cr, 0, -0.54);
  cairo_curve_to(cr, 0.42, -0.54, 0.70, -0.10, 0.66, 0.28);
  cairo_curve_to(cr, 0.62, 0.66, 0.30, 0.86, 0, 0.86);
  cairo_curve_to(cr, -0.30, 0.86, -0.62, 0.66, -0.66, 0.28);
  cairo_curve_to(cr, -0.70, -0.10, -0.42, -0.54, 0, -0.54);
  cairo_close_path(cr);
}

}  // namespace

void draw_viper(cairo_t* cr, double cx, double cy, double radius, double heading, const CraftLook& look) {
  enter_unit(cr, cx, cy, radius, heading);
  const double outline_px = std::max(1.0, radius / 40);

  // Exhaust first so the hull sits over the root of the flame.
  for (const double side : {-1.0, 1.0}) {
    const double x = side * 0.21;
    if (look.engine > 1.0) {
      const double len = 0.35 + 0.5 * (look.engine - 1.0);
      cairo_save(cr);
      cairo_translate(cr, x, 0.84);
      cairo_scale(cr, 0.11, len);
      cairo_pattern_t* f = cairo_pattern_create_radial(0, 0.2, 0, 0, 0.2, 1);
      add_stop(f, 0, rgb8(255, 255, 255), 0.95);
      add_stop(f, 0.3, ink::cyan, 0.8);
      add_stop(f, 1, ink::cobalt, 0);
      cairo_set_source(cr, f);
      cairo_arc(cr, 0, 0.6, 1, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_pattern_destroy(f);
      cairo_restore(cr);
    }
    glow_dot(cr, x, 0.86, 0.10 + 0.06 * std::min(look.engine, 1.0), ink::cyan, std::min(1.0, 0.5 + look.engine * 0.5));
  }

  mirrored_polygon(cr, kViper, int(std::size(kViper)));
  cairo_pattern_t* hull = cairo_pattern_create_linear(-0.8, 0, 0.8, 0);
  add_stop(hull, 0, ink::hull_dark);
  add_stop(hull, 0.38, ink::hull_mid);
  add_stop(hull, 0.5, ink::hull_light);
  add_stop(hull, 0.62, ink::hull_mid);
  add_stop(hull, 1, ink::hull_dark);
  cairo_set_source(cr, hull);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(hull);
  cairo_save(cr);
  cairo_clip(cr);

  // Cobalt leading-edge bands on both wings.
  for (const double s : {-1.0, 1.0}) {
    cairo_move_to(cr, s * 0.18, -0.04);
    cairo_line_to(cr, s * 0.75, 0.45);
    cairo_line_to(cr, s * 0.75, 0.56);
    cairo_line_to(cr, s * 0.20, 0.12);
    cairo_close_path(cr);
  }
  set(cr, ink::cobalt);
  cairo_fill(cr);

  // Dorsal spine.
  const Pt spine[] = {{0, -0.96}, {0.055, -0.62}, {0.085, 0.45}, {0, 0.68}};
  mirrored_polygon(cr, spine, 4);
  cairo_pattern_t* sp = cairo_pattern_create_linear(0, -1, 0, 0.7);
  add_stop(sp, 0, rgb8(255, 255, 255));
  add_stop(sp, 1, ink::hull_mid);
  cairo_set_source(cr, sp);
  cairo_fill(cr);
  cairo_pattern_destroy(sp);

  if (look.detail) {
    set(cr, ink::hull_dark, 0.55);
    line_px(cr, std::max(1.0, radius / 90));
    for (const double s : {-1.0, 1.0}) {
      cairo_move_to(cr, s * 0.22, 0.10);
      cairo_line_to(cr, s * 0.62, 0.47);
      cairo_move_to(cr, s * 0.16, 0.20);
      cairo_line_to(cr, s * 0.34, 0.50);
      cairo_move_to(cr, s * 0.10, -0.10);
      cairo_line_to(cr, s * 0.16, -0.10);
    }
    cairo_move_to(cr, -0.09, 0.25);
    cairo_line_to(cr, 0.09, 0.25);
    cairo_stroke(cr);
    // Squadron chevrons.
    for (const double s : {-1.0, 1.0}) {
      cairo_move_to(cr, s * 0.40, 0.34);
      cairo_line_to(cr, s * 0.50, 0.30);
      cairo_line_to(cr, s * 0.60, 0.40);
      cairo_line_to(cr, s * 0.50, 0.38);
      cairo_close_path(cr);
    }
    set(cr, rgb8(255, 255, 255), 0.85);
    cairo_fill(cr);
  }
  cairo_restore(cr);

  mirrored_polygon(cr, kViper, int(std::size(kViper)));
  set(cr, ink::outline);
  line_px(cr, outline_px);
  cairo_stroke(cr);

  // Engine nozzles.
  for (const double s : {-1.0, 1.0}) {
    rounded_rect(cr, s * 0.21 - 0.075, 0.70, 0.15, 0.13, 0.03);
    set(cr, ink::steel_dark);
    cairo_fill_preserve(cr);
    set(cr, ink::outline);
    line_px(cr, outline_px * 0.6);
    cairo_stroke(cr);
  }

  // Canopy.
  cairo_save(cr);
  cairo_translate(cr, 0, -0.42);
  cairo_scale(cr, 0.075, 0.19);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_pattern_t* glass = cairo_pattern_create_linear(0, -0.62, 0, -0.22);
  add_stop(glass, 0, ink::cyan);
  add_stop(glass, 0.55, rgb8(30, 70, 130));
  add_stop(glass, 1, rgb8(16, 30, 64));
  cairo_set_source(cr, glass);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(glass);
  set(cr, ink::outline);
  line_px(cr, outline_px * 0.7);
  cairo_stroke(cr);
  if (look.detail) {
    cairo_save(cr);
    cairo_translate(cr, -0.02, -0.50);
    cairo_scale(cr, 0.022, 0.07);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    set(cr, rgb8(255, 255, 255), 0.8);
    cairo_fill(cr);
  }

  // Navigation lights: red to port, green to starboard.
  glow_dot(cr, -0.74, 0.55, 0.09, rgb8(255, 70, 60), 1.0);
  glow_dot(cr, 0.74, 0.55, 0.09, rgb8(90, 255, 120), 1.0);
  cairo_restore(cr);
}

void draw_zorvan(cairo_t* cr, double cx, double cy, double radius, double heading, const CraftLook& look) {
  enter_unit(cr, cx, cy, radius, heading);
  const double outline_px = std::max(1.0, radius / 40);
  const Rgb plum = rgb8(36, 6, 36);

  // Tail tendrils trail behind the bulb.
  set(cr, mix(ink::zorvan_mid, ink::zorvan_green, 0.35));
  line_px(cr, std::max(1.2, radius / 14));
  cairo_move_to(cr, 0.14, 0.78);
  cairo_curve_to(cr, 0.18, 0.88, 0.30, 0.88, 0.30, 0.94);
  cairo_move_to(cr, -0.14, 0.78);
  cairo_curve_to(cr, -0.18, 0.88, -0.30, 0.88, -0.30, 0.94);
  cairo_move_to(cr, 0, 0.84);
  cairo_line_to(cr, 0, 0.97);
  cairo_stroke(cr);

  // Side spurs.
  for (const double s : {-1.0, 1.0}) {
    cairo_move_to(cr, s * 0.58, 0.00);
    cairo_curve_to(cr, s * 0.78, 0.04, s * 0.90, 0.18, s * 0.92, 0.32);
    cairo_curve_to(cr, s * 0.80, 0.25, s * 0.70, 0.26, s * 0.60, 0.32);
    cairo_close_path(cr);
  }
  set(cr, ink::zorvan_mid);
  cairo_fill_preserve(cr);
  set(cr, plum);
  line_px(cr, outline_px);
  cairo_stroke(cr);

  // Mandibles reaching forward.
  for (const double s : {-1.0, 1.0}) {
    cairo_move_to(cr, s * 0.14, -0.40);
    cairo_curve_to(cr, s * 0.46, -0.56, s * 0.38, -0.88, s * 0.10, -0.98);
    cairo_curve_to(cr, s * 0.22, -0.80, s * 0.22, -0.62, s * 0.03, -0.50);
    cairo_close_path(cr);
  }
  cairo_pattern_t* jaw = cairo_pattern_create_linear(0, -1, 0, -0.4);
  add_stop(jaw, 0, ink::zorvan_light);
  add_stop(jaw, 1, ink::zorvan_mid);
  cairo_set_source(cr, jaw);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(jaw);
  set(cr, plum);
  line_px(cr, outline_px);
  cairo_stroke(cr);

  // The bulb.
  bulb_path(cr);
  cairo_pattern_t* shell = cairo_pattern_create_radial(-0.08, -0.2, 0.02, 0, 0.1, 0.85);
  add_stop(shell, 0, ink::zorvan_light);
  add_stop(shell, 0.45, ink::zorvan_mid);
  add_stop(shell, 1, ink::zorvan_dark);
  cairo_set_source(cr, shell);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(shell);
  cairo_save(cr);
  cairo_clip(cr);

  // Carapace ridges, bowed towards the tail.
  set(cr, ink::zorvan_dark, 0.9);
  line_px(cr, look.detail ? std::max(1.0, radius / 60) : 1.0);
  for (int i = 0; i < 3; ++i) {
    const double y = 0.12 + 0.22 * i;
    cairo_move_to(cr, -0.7, y - 0.08);
    cairo_curve_to(cr, -0.3, y + 0.12, 0.3, y + 0.12, 0.7, y - 0.08);
  }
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
  cairo_restore(cr);
  bulb_path(cr);
  set(cr, plum);
  line_px(cr, outline_px);
  cairo_stroke(cr);

  // Eyes.
  cairo_save(cr);
  cairo_translate(cr, 0, -0.28);
  cairo_scale(cr, 0.17, 0.12);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  set(cr, rgb8(20, 60, 20));
  cairo_fill(cr);
  glow_dot(cr, 0, -0.28, 0.16, ink::zorvan_green, 1.0);
  glow_dot(cr, -0.30, -0.16, 0.08, ink::zorvan_green, 0.95);
  glow_dot(cr, 0.30, -0.16, 0.08, ink::zorvan_green, 0.95);
  cairo_restore(cr);
}

void draw_mine(cairo_t* cr, double cx, double cy, double radius, double phase) {
  enter_unit(cr, cx, cy, radius, 0);
  const double turn = phase * 2 * M_PI;
  const double pulse = 0.5 - 0.5 * std::cos(turn);
  const Rgb rim = rgb8(20, 20, 28);

  // Bright spikes on a dark shell, lit from the upper left whatever their angle.
  for (int i = 0; i < 8; ++i) {
    const double a = turn + i * M_PI / 4;
    const double ux = std::sin(a), uy = -std::cos(a);  // along the spike; 0 rad points up
    const double vx = std::cos(a), vy = std::sin(a);   // across it
    cairo_move_to(cr, ux * 0.42 + vx * 0.2, uy * 0.42 + vy * 0.2);
    cairo_line_to(cr, ux * 1.0, uy * 1.0);
    cairo_line_to(cr, ux * 0.42 - vx * 0.2, uy * 0.42 - vy * 0.2);
    cairo_close_path(cr);
  }
  cairo_pattern_t* metal = cairo_pattern_create_linear(-0.9, -0.9, 0.9, 0.9);
  add_stop(metal, 0, rgb8(250, 250, 255));
  add_stop(metal, 0.5, rgb8(200, 204, 216));
  add_stop(metal, 1, rgb8(120, 124, 140));
  cairo_set_source(cr, metal);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(metal);
  set(cr, rim);
  line_px(cr, 0.7);
  cairo_stroke(cr);

  cairo_arc(cr, 0, 0, 0.52, 0, 2 * M_PI);
  cairo_pattern_t* ball = cairo_pattern_create_radial(-0.2, -0.22, 0.02, 0, 0, 0.54);
  add_stop(ball, 0, rgb8(150, 156, 176));
  add_stop(ball, 0.6, rgb8(70, 74, 92));
  add_stop(ball, 1, rgb8(34, 36, 48));
  cairo_set_source(cr, ball);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(ball);
  set(cr, rim);
  line_px(cr, 0.9);
  cairo_stroke(cr);

  // One amber marker turning with the shell shows the full turn.
  const double ma = turn + M_PI / 8;
  cairo_arc(cr, std::sin(ma) * 0.36, -std::cos(ma) * 0.36, 0.12, 0, 2 * M_PI);
  set(cr, ink::amber);
  cairo_fill(cr);

  // Arming lamp, one pulse per turn.
  glow_dot(cr, 0, 0, 0.36, ink::alert, 0.45 + 0.55 * pulse);
  cairo_arc(cr, 0, 0, 0.16, 0, 2 * M_PI);
  set(cr, mix(rgb8(150, 20, 14), rgb8(255, 150, 110), pulse));
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace art
