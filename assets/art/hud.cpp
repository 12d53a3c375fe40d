// The status strip: three number panels, the mine socket and the launch button in its first
// 640 x 60, and the console running on beside them as far as the widest window.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/art/craft.h"
#include "assets/art/pictures.h"

namespace art {

namespace {

void plate(cairo_t* cr, double x, double y, double w, double h) {
  rounded_rect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
  add_stop(g, 0, rgb8(54, 63, 86));
  add_stop(g, 1, rgb8(30, 35, 52));
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  set(cr, rgb8(8, 10, 18), 0.9);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // Bevel: light along the top edge.
  cairo_move_to(cr, x + 5, y + 1.5);
  cairo_line_to(cr, x + w - 5, y + 1.5);
  set(cr, rgb8(140, 170, 210), 0.35);
  cairo_stroke(cr);
}

void screw(cairo_t* cr, double x, double y) {
  cairo_arc(cr, x, y, 2.2, 0, 2 * M_PI);
  cairo_pattern_t* g = cairo_pattern_create_linear(x - 2, y - 2, x + 2, y + 2);
  add_stop(g, 0, rgb8(150, 158, 176));
  add_stop(g, 1, rgb8(40, 44, 58));
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_move_to(cr, x - 1.4, y + 1.4);
  cairo_line_to(cr, x + 1.4, y - 1.4);
  set(cr, rgb8(20, 22, 30), 0.8);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
}

void caption(cairo_t* cr, const std::string& s, double cx, double cy, double px, double spacing, Rgb c,
             double rule_half_width) {
  const Text t(cr, s, {px, true, spacing});
  double x, y;
  centred_ink(cr, t, cx, cy, x, y);
  t.fill(x, y, c);
  if (rule_half_width > 0) {
    double ix, iy, iw, ih;
    t.ink(ix, iy, iw, ih);
    set(cr, c, 0.35);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, cx - rule_half_width, std::floor(cy) + 0.5);
    cairo_line_to(cr, cx - iw / 2 - 6, std::floor(cy) + 0.5);
    cairo_move_to(cr, cx + iw / 2 + 6, std::floor(cy) + 0.5);
    cairo_line_to(cr, cx + rule_half_width, std::floor(cy) + 0.5);
    cairo_stroke(cr);
  }
}

// A dark glass display behind one of the game's number labels.
void number_panel(cairo_t* cr, const Box& label, const std::string& name) {
  plate(cr, label.x - 4, 5, label.w + 8, 53);
  const double x = label.x - 2, y = label.y - 2, w = label.w + 4, h = label.h + 4;
  rounded_rect(cr, x, y, w, h, 3);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
  add_stop(g, 0, rgb8(5, 12, 9));
  add_stop(g, 1, rgb8(10, 24, 17));
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_save(cr);
  cairo_clip_preserve(cr);
  set(cr, rgb8(120, 200, 150), 0.035);
  for (double sy = y + 1; sy < y + h; sy += 2) cairo_rectangle(cr, x, sy, w, 1);
  cairo_fill(cr);
  cairo_restore(cr);
  set(cr, rgb8(140, 190, 220), 0.45);
  cairo_set_line_width(cr, 1);
  rounded_rect(cr, x - 0.5, y - 0.5, w + 1, h + 1, 3.5);
  cairo_stroke(cr);
  set(cr, rgb8(0, 0, 0), 0.7);
  cairo_move_to(cr, x + 3, y + 1.5);
  cairo_line_to(cr, x + w - 3, y + 1.5);
  cairo_stroke(cr);
  caption(cr, name, label.x + label.w / 2.0, 47, 10.5, 1.6, ink::panel_text, label.w / 2.0 - 4);
}

void mine_socket(cairo_t* cr) {
  const Box& s = kMineSocket;
  plate(cr, s.x - 8, 5, s.w + 16, 53);
  rounded_rect(cr, s.x - 3, s.y - 3, s.w + 6, s.h + 6, 5);
  cairo_pattern_t* g = cairo_pattern_create_linear(s.x - 3, s.y - 3, s.x + s.w + 3, s.y + s.h + 3);
  add_stop(g, 0, rgb8(170, 178, 196));
  add_stop(g, 0.5, rgb8(80, 86, 104));
  add_stop(g, 1, rgb8(40, 44, 58));
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // Amber corner marks: the indicator lights up inside them when a mine is ready.
  set(cr, ink::amber, 0.9);
  cairo_set_line_width(cr, 1.4);
  const double l = s.x - 1.5, t = s.y - 1.5, r = s.x + s.w + 1.5, b = s.y + s.h + 1.5;
  for (const auto [px, py, dx, dy] :
       {std::array<double, 4>{l, t, 1, 1}, {r, t, -1, 1}, {l, b, 1, -1}, {r, b, -1, -1}}) {
    cairo_move_to(cr, px, py + dy * 6);
    cairo_line_to(cr, px, py);
    cairo_line_to(cr, px + dx * 6, py);
  }
  cairo_stroke(cr);
  // The clip is drawn on black; the socket is exactly that black, edge to edge.
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_rectangle(cr, s.x, s.y, s.w, s.h);
  set(cr, rgb8(0, 0, 0));
  cairo_fill(cr);
  cairo_restore(cr);
  caption(cr, "MINE", s.x + s.w / 2.0, 53, 8.5, 1.4, ink::panel_text, 0);
}

void launch_button(cairo_t* cr, bool playing) {
  const Box& b = kLaunchButton;
  plate(cr, b.x - 8, 5, b.w + 16, 53);
  rounded_rect(cr, b.x - 3, b.y - 3, b.w + 6, b.h + 6, 8);
  set(cr, rgb8(8, 10, 16));
  cairo_fill(cr);
  const double press = playing ? 1.0 : 0.0;
  const double x = b.x, y = b.y + press, w = b.w, h = b.h - press;
  if (!playing) {  // a halo around the lit button
    for (int i = 3; i >= 1; --i) {
      rounded_rect(cr, x - i, y - i, w + 2 * i, h + 2 * i, 6 + i);
      set(cr, rgb8(80, 255, 140), 0.12);
      cairo_fill(cr);
    }
  }
  rounded_rect(cr, x, y, w, h, 6);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
  if (playing) {
    add_stop(g, 0, rgb8(18, 34, 28));
    add_stop(g, 1, rgb8(30, 54, 42));
  } else {
    add_stop(g, 0, rgb8(150, 255, 170));
    add_stop(g, 0.45, rgb8(60, 214, 110));
    add_stop(g, 1, rgb8(22, 140, 70));
  }
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  set(cr, playing ? rgb8(6, 12, 10) : rgb8(10, 60, 30));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (playing) {  // pressed in: shadow along the top inside edge
    cairo_move_to(cr, x + 5, y + 1.5);
    cairo_line_to(cr, x + w - 5, y + 1.5);
    set(cr, rgb8(0, 0, 0), 0.6);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  } else {  // gloss on the upper half
    rounded_rect(cr, x + 3, y + 2, w - 6, h / 2 - 2, 4);
    set(cr, rgb8(255, 255, 255), 0.22);
    cairo_fill(cr);
  }
  const Text label(cr, playing ? "IN FLIGHT" : "LAUNCH", {playing ? 12.5 : 16.0, true, playing ? 1.5 : 3.0});
  double tx, ty;
  centred_ink(cr, label, x + w / 2, y + h / 2, tx, ty);
  if (playing) {
    label.fill(tx, ty, rgb8(100, 150, 118));
  } else {
    label.fill(tx, ty + 1, rgb8(180, 255, 200), 0.6);
    label.fill(tx, ty, rgb8(8, 52, 24));
  }
  // Status lamp under the button.
  const Rgb lamp = playing ? ink::amber : rgb8(90, 255, 130);
  const Text status(cr, playing ? "ENGAGED" : "READY", {8.0, true, 1.4});
  double ix, iy, iw, ih;
  status.ink(ix, iy, iw, ih);
  const double total = iw + 9;
  const double lx = b.x + b.w / 2.0 - total / 2;
  cairo_arc(cr, lx + 2.5, 52.5, 2.5, 0, 2 * M_PI);
  set(cr, lamp);
  cairo_fill(cr);
  double sx, sy;
  centred_ink(cr, status, lx + 9 + iw / 2, 52.5, sx, sy);
  status.fill(sx, sy, ink::panel_text);
}

// The strip's metal: the gradient top to bottom and faint brushed streaks.
void brushed_metal(cairo_t* cr, double x0, double x1, int streaks, std::uint64_t seed) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 60);
  add_stop(g, 0, rgb8(38, 44, 62));
  add_stop(g, 1, rgb8(18, 21, 33));
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  Rng rng(seed);
  for (int i = 0; i < streaks; ++i) {
    const double y = std::floor(rng.range(3, 59)) + 0.5;
    const double x = rng.range(x0 - 40, x1), len = rng.range(30, 180);
    set(cr, rng.uniform() < 0.5 ? rgb8(255, 255, 255) : rgb8(0, 0, 0), 0.035);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + len, y);
    cairo_stroke(cr);
  }
}

// The light rule along the top and the dark ones under it and along the bottom.
void rules(cairo_t* cr, double w) {
  cairo_rectangle(cr, 0, 0, w, 1.5);
  set(cr, rgb8(110, 175, 225));
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 1.5, w, 1.5);
  set(cr, rgb8(8, 10, 18));
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 59, w, 1);
  set(cr, rgb8(8, 10, 18));
  cairo_fill(cr);
}

void vents(cairo_t* cr, double x, int count) {
  for (int i = 0; i < count; ++i) {
    rounded_rect(cr, x + i * 4, 12, 2, 36, 1);
    set(cr, rgb8(8, 10, 18), 0.9);
    cairo_fill(cr);
  }
}

// A row of unlit lamps on a dark inset, the kind of gauge a console carries beside its displays.
void lamp_row(cairo_t* cr, double x, double w, Rng& rng) {
  const double y = 20, h = 20;
  rounded_rect(cr, x, y, w, h, 3);
  set(cr, rgb8(8, 12, 14));
  cairo_fill(cr);
  set(cr, rgb8(140, 190, 220), 0.3);
  cairo_set_line_width(cr, 1);
  rounded_rect(cr, x - 0.5, y - 0.5, w + 1, h + 1, 3.5);
  cairo_stroke(cr);
  const int lamps = int((w - 8) / 12);
  const double step = (w - 8) / lamps;
  for (int i = 0; i < lamps; ++i) {
    const double cx = x + 4 + step * (i + 0.5);
    const bool lit = rng.uniform() < 0.25;
    cairo_arc(cr, cx, y + h / 2, 2.6, 0, 2 * M_PI);
    set(cr, lit ? rgb8(70, 120, 90) : rgb8(32, 40, 46));
    cairo_fill(cr);
  }
}

// The console beyond the first 640 columns: inset plates in a steady rhythm, each held by four
// screws, with vent slots or a lamp gauge on it.
void console_beyond(cairo_t* cr, int width) {
  constexpr double kPitch = 160, kPlate = 148;
  Rng rng(0x4D2);
  for (int k = 0; 648 + k * kPitch < width; ++k) {
    const double x = 648 + k * kPitch;
    plate(cr, x, 5, kPlate, 53);
    for (const auto [sx, sy] :
         {std::array<double, 2>{x + 8, 12}, {x + 8, 51}, {x + kPlate - 8, 12}, {x + kPlate - 8, 51}})
      screw(cr, sx, sy);
    if (k % 2 == 0) {
      vents(cr, x + 22, 26);
    } else {
      lamp_row(cr, x + 18, kPlate - 36, rng);
    }
  }
}

}  // namespace

Image hud_strip(bool playing, int width, int scale) {
  Image strip = hud_strip_at(playing, scale);
  if (width * scale <= strip.w) return strip;
  Canvas c(width, 60, Scale(scale));
  cairo_t* cr = c.cr();
  brushed_metal(cr, strip.w, width, 90 * (width - strip.w) / 640, 0x4D1);
  rules(cr, width);
  console_beyond(cr, width);
  Image wide = c.pixels();
  // The first 640 columns are the strip the game was laid out on, pixel for pixel.
  const std::size_t row = std::size_t(strip.w) * 4;
  for (int y = 0; y < strip.h; ++y) std::copy_n(strip.px.data() + y * row, row, wide.at(0, y));
  return wide;
}

Image hud_strip(bool playing) { return hud_strip_at(playing, 1); }

Image hud_strip_at(bool playing, int scale) {
  Canvas c(640, 60, Scale(scale));
  cairo_t* cr = c.cr();
  brushed_metal(cr, 0, 640, 90, 0x4D0);
  rules(cr, 640);

  number_panel(cr, kLevelLabel, "LEVEL");
  number_panel(cr, kScoreLabel, "SCORE");
  number_panel(cr, kHighScoreLabel, "HIGH SCORE");
  mine_socket(cr);
  launch_button(cr, playing);

  for (const auto [x, y] :
       {std::array<double, 2>{136, 12}, {136, 50}, {272, 12}, {272, 50}, {411, 12}, {411, 50}, {495, 12}, {495, 50}})
    screw(cr, x, y);
  vents(cr, 626, 3);  // at the right end
  return c.pixels();
}

}  // namespace art
