// The full-screen pictures: title, mission briefing, launch countdown and the game-over screens.
#include "assets/art/pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "assets/art/craft.h"
#include "assets/art/space.h"

namespace art {

namespace {

// Paints the full-screen pictures in a fixed 640 by 400 coordinate space and returns their pixels.
// Each picture function opens a Canvas with the requested scale, then layers backdrop, scenery,
// craft and lettering from back to front, since later paint covers earlier paint. The small
// helpers draw on the Cairo context they are given, and several leave line width, cap or source
// changed, so callers set what they need before each stroke. Scattered details come from
// generators with constant seeds, and the order in which values are drawn from them decides the
// layout.
constexpr int kW = 640, kH = 400;

// Heading (clockwise from up) that points from (x1, y1) towards (x2, y2).
double heading_to(double x1, double y1, double x2, double y2) { return std::atan2(x2 - x1, -(y2 - y1)); }

// The text is laid out first because its width is needed to turn the centre cx into a left edge;
// top is used as given.
void centred_text(cairo_t* cr, const std::string& s, const Font& f, double cx, double top, Rgb c, double a = 1) {
  const Text t(cr, s, f);
  t.fill(cx - t.width() / 2, top, c, a);
}

// Centres the same way as centred_text, but hands the drawing to glow_text for the two fill
// colours, glow and rim.
void big_title(cairo_t* cr, const std::string& s, const Font& f, double cx, double top, Rgb fill_top, Rgb fill_bottom,
               Rgb glow, double glow_width, Rgb rim) {
  const Text t(cr, s, f);
  glow_text(cr, t, cx - t.width() / 2, top, fill_top, fill_bottom, glow, glow_width, rim);
}

// A soft drop shadow of whatever draw() paints, cast onto the surface below.
template <typename Draw>
void with_shadow(cairo_t* cr, double dx, double dy, double alpha, Draw draw) {
  // draw runs twice, first onto this spare canvas, where only the resulting alpha matters, and
  // then onto the real one. It therefore has to paint the same thing each time. The spare canvas
  // takes the scale of cr so that the shadow is as finely drawn as the shape.
  Canvas shade(kW, kH, scale_of(cr));
  draw(shade.cr());
  // Five copies, one centred and four nudged by 1.5 units, give the soft edge. With alpha 0.6 each
  // copy paints at 0.2, and where all five overlap under an opaque shape they build up to 1 -
  // 0.8^5, about 0.67.
  for (const auto [ox, oy] : {std::array<double, 2>{0, 0}, {1.5, 0}, {-1.5, 0}, {0, 1.5}, {0, -1.5}}) {
    set(cr, rgb8(4, 6, 12), alpha / 3);
    cairo_mask_surface(cr, shade.surface(), dx + ox, dy + oy);
  }
  draw(cr);
}

// Darkens everything painted so far, so lettering that must stay bright is drawn after the call.
// The tint is clear within 150 units of the centre and would reach full strength at 420; a corner
// is about 377 away, so strength 0.45 gives roughly 0.38 there.
void vignette(cairo_t* cr, double strength) {
  cairo_pattern_t* g = cairo_pattern_create_radial(kW / 2.0, kH / 2.0, 150, kW / 2.0, kH / 2.0, 420);
  add_stop(g, 0, rgb8(4, 4, 12), 0);
  add_stop(g, 1, rgb8(4, 4, 12), strength);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
}

void motion_streaks(cairo_t* cr, double x, double y, double heading, double len, int count, Rgb c, std::uint64_t seed) {
  Rng rng(seed);
  // Heading 0 is up, and y grows downwards, so forward is (sin, -cos) and this is its negative. At
  // heading 0, backwards is (0, 1) and sideways is (1, 0).
  const double bx = -std::sin(heading), by = std::cos(heading);  // backwards
  const double sx = std::cos(heading), sy = std::sin(heading);   // sideways
  // The round cap stays set on cr after the call, as nothing here saves and restores the state.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < count; ++i) {
    // Each streak takes four values from the generator: these three and the line width below. A
    // different count therefore leaves the earlier streaks where they were. For len 120, the
    // offset is within 42 units either side, the start 36 to 96 behind the craft and the length 60
    // to 144.
    const double off = rng.range(-1, 1) * len * 0.35, start = rng.range(0.3, 0.8) * len, l = rng.range(0.5, 1.2) * len;
    const double x0 = x + sx * off + bx * start, y0 = y + sy * off + by * start;
    // The gradient follows the streak itself, so it fades to nothing exactly at its far end.
    cairo_pattern_t* g = cairo_pattern_create_linear(x0, y0, x0 + bx * l, y0 + by * l);
    add_stop(g, 0, c, 0.35);
    add_stop(g, 1, c, 0);
    cairo_set_source(cr, g);
    cairo_set_line_width(cr, rng.range(0.8, 2.0));
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x0 + bx * l, y0 + by * l);
    cairo_stroke(cr);
    cairo_pattern_destroy(g);
  }
}

void holo_frame(cairo_t* cr, double x, double y, double w, double h) {
  rounded_rect(cr, x, y, w, h, 10);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
  add_stop(g, 0, rgb8(14, 26, 56), 0.88);
  add_stop(g, 1, rgb8(8, 14, 34), 0.9);
  cairo_set_source(cr, g);
  // Keeps the path so that the thin border below can stroke the same outline.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  set(cr, ink::cyan, 0.45);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  set(cr, ink::cyan, 0.95);
  cairo_set_line_width(cr, 2.5);
  const double l = 22;
  // Each entry is a corner and the direction that leads inwards from it. For the mission frame,
  // the top left corner (22, 14) gives a bracket from (24, 38) through (24, 16) to (46, 16), just
  // inside the border.
  for (const auto [px, py, dx, dy] :
       {std::array<double, 4>{x, y, 1, 1}, {x + w, y, -1, 1}, {x, y + h, 1, -1}, {x + w, y + h, -1, -1}}) {
    cairo_move_to(cr, px + dx * 2, py + dy * (l + 2));
    cairo_line_to(cr, px + dx * 2, py + dy * 2);
    cairo_line_to(cr, px + dx * (l + 2), py + dy * 2);
  }
  cairo_stroke(cr);
}

void mouse_pictogram(cairo_t* cr, double cx, double cy) {
  rounded_rect(cr, cx - 9, cy - 13, 18, 26, 9);
  set(cr, rgb8(200, 214, 236));
  cairo_fill_preserve(cr);
  set(cr, ink::outline);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  cairo_move_to(cr, cx - 9, cy - 3);
  cairo_line_to(cr, cx + 9, cy - 3);
  cairo_move_to(cr, cx, cy - 13);
  cairo_line_to(cr, cx, cy - 3);
  cairo_stroke(cr);
  rounded_rect(cr, cx - 1.5, cy - 10, 3, 5, 1.5);
  set(cr, ink::cobalt);
  cairo_fill(cr);
  set(cr, ink::cyan, 0.8);
  cairo_set_line_width(cr, 1.4);
  // Angles run clockwise from the right, so negative ones lie above the mouse. The two arcs leave
  // a small gap around straight up, which is about -1.57. Each arc is stroked on its own because
  // cairo_arc would otherwise join it to the previous one with a line.
  for (const double r : {16.0, 20.0}) {
    cairo_arc(cr, cx, cy, r, -2.4, -1.6);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, r, -1.5, -0.7);
    cairo_stroke(cr);
  }
}

void mini_button(cairo_t* cr, double cx, double cy) {
  rounded_rect(cr, cx - 20, cy - 9, 40, 18, 5);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, cy - 9, 0, cy + 9);
  add_stop(g, 0, rgb8(150, 255, 170));
  add_stop(g, 1, rgb8(22, 140, 70));
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  set(cr, rgb8(10, 60, 30));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  const Text t(cr, "LAUNCH", {6.5, true, 0.6});
  double x, y;
  // Fills in x and y, the position at which the label is then drawn, so it must run before t.fill.
  centred_ink(cr, t, cx, cy, x, y);
  t.fill(x, y, rgb8(8, 52, 24));
}

// The halo reaches three times the lamp's radius and goes down first, so that the body and its
// dark rim stay crisp on top. An unlit lamp keeps its hue but is darkened to 0.22 of it.
void lamp(cairo_t* cr, double x, double y, double r, Rgb c, bool lit) {
  if (lit) {
    cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, r * 3);
    add_stop(g, 0, c, 0.55);
    add_stop(g, 1, c, 0);
    cairo_set_source(cr, g);
    cairo_arc(cr, x, y, r * 3, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  set(cr, lit ? mix(c, rgb8(255, 255, 255), 0.45) : scale(c, 0.22));
  cairo_fill_preserve(cr);
  set(cr, rgb8(10, 10, 16));
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
}

void hazard_band(cairo_t* cr, double x, double y, double w, double h) {
  // Cairo can only narrow a clip, so save and restore are what let the caller draw outside the
  // band again.
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  set(cr, rgb8(24, 24, 28));
  cairo_paint(cr);
  set(cr, rgb8(196, 150, 36));
  // Each stripe drops by w as it crosses the band, so the first ones start more than w above the
  // top to fill the right-hand edge too. Stripes are 8 high and 16 apart, giving equal yellow and
  // dark; the clip trims what sticks out.
  for (double s = y - w - 20; s < y + h + 20; s += 16) {
    cairo_move_to(cr, x, s);
    cairo_line_to(cr, x + w, s + w);
    cairo_line_to(cr, x + w, s + w + 8);
    cairo_line_to(cr, x, s + 8);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

void deck(cairo_t* cr) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kH);
  add_stop(g, 0, rgb8(26, 30, 42));
  add_stop(g, 1, rgb8(40, 44, 58));
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, 1);
  for (int x = 0; x <= kW; x += 80)
    for (int y = 0; y <= kH; y += 80) {
      // The half-unit offset centres a one-unit line on a pixel row or column at normal scale,
      // which keeps the seams sharp.
      cairo_rectangle(cr, x + 0.5, y + 0.5, 79, 79);
      set(cr, rgb8(14, 16, 24), 0.9);
      cairo_stroke(cr);
      // A light line along the left and top edges only, so that each plate looks raised.
      cairo_move_to(cr, x + 1.5, y + 78.5);
      cairo_line_to(cr, x + 1.5, y + 1.5);
      cairo_line_to(cr, x + 78.5, y + 1.5);
      set(cr, rgb8(90, 100, 124), 0.35);
      cairo_stroke(cr);
      for (const auto [rx, ry] : {std::array<int, 2>{6, 6}, {74, 6}, {6, 74}, {74, 74}}) {
        cairo_arc(cr, x + rx, y + ry, 1.3, 0, 2 * M_PI);
        set(cr, rgb8(96, 104, 126), 0.7);
        cairo_fill(cr);
      }
    }
}

}  // namespace

Image title_picture(Scale scale) {
  Canvas c(kW, kH, scale);
  cairo_t* cr = c.cr();
  deep_space(cr, kW, kH, rgb8(8, 8, 28), rgb8(18, 10, 38));
  nebula(c, 101, rgb8(90, 60, 220), rgb8(210, 50, 170), 0.42, 210, 0.5);
  nebula(c, 102, rgb8(30, 140, 200), rgb8(60, 80, 220), 0.2, 110, 0.35);
  stars(cr, kW, kH, 0x717E, 520, 1.0);
  PlanetLook world{rgb8(60, 120, 150), rgb8(24, 40, 84), rgb8(110, 200, 255), 0.7, -0.6, 0.05, 7, 77};
  planet(c, 90, 690, 400, world);

  // The distant swarm, then the lead Zorvan closing in on the Viper.
  Rng rng(0x5A4);
  for (int i = 0; i < 9; ++i) {
    const double x = rng.range(430, 630), y = rng.range(150, 250), r = rng.range(6, 11);
    // The craft is drawn into a group and faded as a whole; fading its separate shapes would let
    // overlapping parts show through each other.
    cairo_push_group(cr);
    draw_zorvan(cr, x, y, r, heading_to(x, y, 210, 300));
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.55);
  }
  // These positions are shared by the streaks, the craft and the heading between them, so moving a
  // craft here keeps the scene consistent. From (470, 250) to (205, 300) the heading is about
  // -1.76 radians, left and slightly down.
  const double vx = 205, vy = 300, zx = 470, zy = 250;
  // Streaks come before their craft so that the hull covers any part that meets it.
  motion_streaks(cr, vx, vy, 0.55, 120, 16, ink::engine, 0x57EA);
  draw_viper(cr, vx, vy, 78, 0.55, {1.4, true});
  motion_streaks(cr, zx, zy, heading_to(zx, zy, vx, vy), 80, 10, ink::zorvan_light, 0x57EB);
  draw_zorvan(cr, zx, zy, 56, heading_to(zx, zy, vx, vy), {0.6, true});

  big_title(cr, "ZORVAN", {84, true, 8}, kW / 2.0, 16, rgb8(255, 255, 255), rgb8(120, 196, 255), ink::cobalt, 9,
            rgb8(20, 40, 100));
  big_title(cr, "ATTACK", {40, true, 26}, kW / 2.0 + 13, 112, rgb8(255, 200, 240), rgb8(230, 60, 180), ink::zorvan_mid,
            7, rgb8(60, 8, 50));
  // Placed between title and tagline: the edges of the scene darken, but the line near the bottom
  // keeps its brightness.
  vignette(cr, 0.45);
  centred_text(cr, "THE SWARM IS COMING  \u00b7  PRESS LAUNCH TO FLY", {12, true, 3}, kW / 2.0, 372, ink::panel_text,
               0.95);
  return c.pixels();
}

Image mission_picture(Scale scale) {
  Canvas c(kW, kH, scale);
  cairo_t* cr = c.cr();
  deep_space(cr, kW, kH, rgb8(8, 10, 26), rgb8(12, 10, 30));
  nebula(c, 201, rgb8(40, 70, 200), rgb8(150, 50, 160), 0.25, 200, 0.45);
  stars(cr, kW, kH, 0x3155, 300, 0.7);
  holo_frame(cr, 22, 14, 596, 372);

  big_title(cr, "MISSION BRIEFING", {27, true, 4}, kW / 2.0, 24, rgb8(255, 255, 255), rgb8(140, 220, 255), ink::cobalt,
            5, rgb8(20, 40, 90));
  centred_text(cr, "FLEET COMMAND  \u00b7  OUTER COLONIES  \u00b7  PRIORITY ONE", {10, true, 2.5}, kW / 2.0, 62,
               rgb8(130, 170, 215));
  set(cr, ink::cyan, 0.4);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, 60, 84.5);
  cairo_line_to(cr, kW - 60, 84.5);
  cairo_stroke(cr);

  // Wrapped at 548 units from x = 46, the text ends by 594, inside the frame whose right edge is
  // at 618.
  const Text lore(cr,
                  "The Zorvan are a hive swarm of living starships from beyond the Kessel Drift. They hunt by "
                  "the heat of our engines, and three colonies have already gone dark. One Viper interceptor "
                  "stands between the swarm and the outer worlds: yours.",
                  {14.5, false}, 548, Align::Left);
  lore.fill(46, 94, rgb8(218, 228, 244));

  struct Row {
    const char* head;
    const char* text;
  };
  const Row rows[] = {
      {"FLY", "Move the mouse and your Viper follows the pointer."},
      {"EVADE", "One touch from a Zorvan craft destroys your Viper and ends the game."},
      {"MINES",
       "When the mine indicator lights up on your console, click to drop a mine. A Zorvan that "
       "rams it explodes: 250 points."},
      {"LAUNCH", "Press the LAUNCH button on your console to start the mission."},
  };
  // Rows step by 47, so their icon centres fall at 197, 244, 291 and 338. The boxes are 42 high,
  // which leaves 5 between them, and the last ends at 359, just above the closing line at 360; a
  // further row would not fit.
  double y = 178;
  for (int i = 0; i < 4; ++i) {
    const double icon_x = 64, icon_y = y + 19;
    rounded_rect(cr, icon_x - 22, icon_y - 21, 44, 42, 7);
    set(cr, rgb8(20, 36, 72), 0.9);
    cairo_fill_preserve(cr);
    set(cr, ink::cyan, 0.35);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The icon is chosen by row number, so this switch has to follow any change in the order of
    // rows.
    switch (i) {
      case 0:
        // The click arcs reach 20 above the centre and the body only 13 below it; moving the
        // drawing down 4 balances it in the box.
        mouse_pictogram(cr, icon_x, icon_y + 4);
        break;
      case 1:
        draw_zorvan(cr, icon_x, icon_y, 17, 0.5, {0.6, false});
        break;
      case 2:
        draw_mine(cr, icon_x, icon_y, 15, 0.45);
        break;
      default:
        mini_button(cr, icon_x, icon_y);
        break;
    }
    // The row strings go into the markup unescaped, so an ampersand or a less-than sign in them
    // would have to be written as an entity.
    const std::string markup = std::string("<span foreground=\"#6EE1FF\" weight=\"bold\" letter_spacing=\"1500\">") +
                               rows[i].head + "</span>   " + rows[i].text;
    const Text t(cr, markup, {14, false}, 500, Align::Left, true);
    // Centring on the measured height lines up both one-line and wrapped rows with their icon.
    t.fill(100, icon_y - t.height() / 2, rgb8(208, 220, 238));
    y += 47;
  }
  centred_text(cr, "The longer you survive, the faster they come. Good luck, pilot.",
               {12.5, false, 0.3, "DejaVu Sans", false, true}, kW / 2.0, 360, rgb8(150, 176, 214));
  return c.pixels();
}

Image countdown_picture(int n, Scale scale) {
  Canvas c(kW, kH, scale);
  cairo_t* cr = c.cr();
  deck(cr);
  // n counts 3, 2, 1, which gives 1/3, 2/3 and 1.
  const double open = (4 - n) / 3.0;  // blast doors part a little more each second

  // The launch tube mouth at the top, space beyond the doors.
  const double tube_l = 200, tube_r = 440, tube_b = 92;
  cairo_save(cr);
  cairo_rectangle(cr, tube_l, 0, tube_r - tube_l, tube_b);
  cairo_clip(cr);
  deep_space(cr, kW, kH, rgb8(6, 8, 24), rgb8(14, 10, 36));
  stars(cr, kW, 100, 0x7BE, 60, 1.0);
  // The gap is about 87, 143 and then 200 units. The tube is 240 wide, so even at the last picture
  // 20 units of each door still show.
  const double gap = 30 + 170 * open;
  for (const double side : {-1.0, 1.0}) {
    const double inner = kW / 2.0 + side * gap / 2;
    const double outer = side < 0 ? tube_l : tube_r;
    // The left door runs from the tube wall to its inner edge and the right one the other way
    // round; min and abs give both a left corner and a positive width.
    cairo_rectangle(cr, std::min(inner, outer), 0, std::abs(outer - inner), tube_b);
    set(cr, rgb8(52, 58, 74));
    cairo_fill(cr);
    // The stripes lie on the door's own side of the inner edge, so they do not narrow the gap.
    hazard_band(cr, side < 0 ? inner - 10 : inner, 0, 10, tube_b);
  }
  cairo_restore(cr);
  // Drawn after the restore, since the tube's clip would cut the frame off. Starting at -6 puts
  // the top side of the 6-unit stroke above the picture, leaving a frame open at the top.
  cairo_rectangle(cr, tube_l - 6, -6, tube_r - tube_l + 12, tube_b + 6);
  set(cr, rgb8(12, 14, 20));
  cairo_set_line_width(cr, 6);
  cairo_stroke(cr);

  // Runway with hazard edges and guide lights that run towards the tube.
  cairo_rectangle(cr, 232, tube_b + 3, 176, kH);
  set(cr, rgb8(20, 23, 33));
  cairo_fill(cr);
  hazard_band(cr, 222, tube_b + 3, 10, kH);
  hazard_band(cr, 408, tube_b + 3, 10, kH);
  set(cr, rgb8(210, 170, 60), 0.6);
  for (double y = tube_b + 14; y < kH; y += 34) cairo_rectangle(cr, 318, y, 4, 18);
  cairo_fill(cr);
  for (int i = 0; i < 9; ++i) {
    const double y = kH - 18 - i * 34;
    if (y < tube_b + 8) break;
    // Lamp 0 is the lowest. For n = 3 lamps 0, 3 and 6 are lit, for n = 2 lamps 1, 4 and 7, so the
    // pattern moves one step towards the tube; at n = 1 all are lit.
    const bool lit = i % 3 == (3 - n) % 3 || n == 1;
    for (const double x : {214.0, 426.0}) lamp(cr, x, y, 3.2, ink::cyan, lit);
  }

  // The Viper on its clamps, engines spooling up.
  with_shadow(cr, 10, 14, 0.6, [n](cairo_t* d) {
    // The first value is 0.35 for n = 3 and 0.65 for n = 2, then jumps to 1.5 for the last
    // picture.
    draw_viper(d, kW / 2.0, 262, 92, 0, {n == 1 ? 1.5 : 0.35 + 0.3 * (3 - n), true});
  });
  for (const double side : {-1.0, 1.0}) {
    rounded_rect(cr, kW / 2.0 + side * 60 - 9, 336, 18, 12, 3);
    set(cr, n == 1 ? rgb8(60, 200, 100) : ink::amber, 0.9);
    cairo_fill(cr);
  }

  // Countdown number.
  const double nx = 532, ny = 196;
  cairo_arc(cr, nx, ny, 84, 0, 2 * M_PI);
  set(cr, rgb8(10, 12, 22), 0.7);
  cairo_fill_preserve(cr);
  set(cr, ink::amber, 0.35);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // Starts at the top and sweeps clockwise through n thirds of the circle: a full ring at 3, 240
  // degrees at 2 and 120 at 1.
  cairo_arc(cr, nx, ny, 76, -M_PI / 2, -M_PI / 2 + 2 * M_PI * (n / 3.0));
  set(cr, ink::amber, 0.95);
  cairo_set_line_width(cr, 6);
  cairo_stroke(cr);
  // 24 ticks, 15 degrees apart, from radius 86 to 92, just outside the disc of radius 84.
  for (int i = 0; i < 24; ++i) {
    const double a = i * M_PI / 12;
    cairo_move_to(cr, nx + std::cos(a) * 86, ny + std::sin(a) * 86);
    cairo_line_to(cr, nx + std::cos(a) * 92, ny + std::sin(a) * 92);
  }
  set(cr, ink::amber, 0.5);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  const Text digit(cr, std::to_string(n), {150, true});
  double dx, dy;
  centred_ink(cr, digit, nx, ny, dx, dy);
  glow_text(cr, digit, dx, dy, rgb8(255, 255, 240), rgb8(255, 180, 60), ink::amber, 12, rgb8(90, 40, 0));
  centred_text(cr, "LAUNCH IN", {13, true, 4}, nx, 80, rgb8(255, 214, 140));

  // Pre-flight checklist lamps.
  const char* checks[] = {"CLAMPS", "ENGINES", "LAUNCH"};
  rounded_rect(cr, 40, 130, 132, 138, 8);
  set(cr, rgb8(10, 12, 22), 0.75);
  cairo_fill_preserve(cr);
  set(cr, ink::cyan, 0.35);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  centred_text(cr, "PRE-FLIGHT", {11, true, 2.5}, 106, 140, ink::panel_text);
  for (int i = 0; i < 3; ++i) {
    // One lamp is on at 3, two at 2 and all three at 1, when they also change from amber to green.
    const bool on = i < 4 - n;
    lamp(cr, 64, 180 + i * 32, 7, n == 1 ? rgb8(80, 255, 120) : ink::amber, on);
    const Text t(cr, checks[i], {12, true, 1.5});
    t.fill(80, 180 + i * 32 - t.height() / 2, on ? rgb8(230, 236, 246) : rgb8(110, 120, 140));
  }
  vignette(cr, 0.35);
  cairo_rectangle(cr, 0, 364, kW, 36);
  set(cr, rgb8(8, 10, 18), 0.8);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 364, kW, 1);
  set(cr, ink::amber, 0.6);
  cairo_fill(cr);
  centred_text(cr, "VIPER ON DECK  \u00b7  STAND BY FOR LAUNCH", {12, true, 3}, kW / 2.0, 374, rgb8(230, 236, 246));
  return c.pixels();
}

Image game_over_picture(bool new_high_score, Scale scale) {
  Canvas c(kW, kH, scale);
  cairo_t* cr = c.cr();
  deep_space(cr, kW, kH, rgb8(14, 8, 24), rgb8(26, 8, 22));
  nebula(c, 301, rgb8(170, 40, 60), rgb8(90, 30, 140), 0.3, 200, 0.5);
  stars(cr, kW, kH, 0x60E, 380, 0.85);

  // The wreck: the Viper broken into tumbling pieces around a dying fireball.
  const double wx = 320, wy = new_high_score ? 282 : 262;
  // The whole ship is drawn once on its own canvas, centred at (120, 120), and each piece below
  // cuts its wedge from that. It uses the picture's scale so that the pieces are as sharp as the
  // rest.
  Canvas ship(240, 240, scale);
  draw_viper(ship.cr(), 120, 120, 90, 0, {0.0, true});
  struct Piece {
    double a0, a1, dx, dy, turn;
  };
  // The angles, clockwise from up, run from -0.5 to 5.78, almost exactly a full turn, and each
  // wedge starts where the one before ends. Keep them joined when changing one, or part of the
  // ship is lost or shown twice.
  const Piece pieces[] = {
      {-0.5, 0.7, 30, -34, 0.35}, {0.7, 2.2, 40, 18, 0.5}, {2.2, 3.9, -8, 40, -0.3}, {3.9, 5.78, -44, -4, -0.45}};
  for (const Piece& p : pieces) {
    cairo_save(cr);
    // Cairo applies the last transform first: the ship's centre moves to the origin, is shrunk to
    // 0.7, turned, and then placed. The first piece lands 16.5 to the right of the wreck's centre
    // and 18.7 above it.
    cairo_translate(cr, wx + p.dx * 0.55, wy + p.dy * 0.55);
    cairo_rotate(cr, p.turn * 0.7);
    cairo_scale(cr, 0.7, 0.7);
    cairo_translate(cr, -120, -120);
    cairo_move_to(cr, 120, 120);
    Rng jag(std::uint64_t(p.a0 * 1000 + 7));
    // Twelve steps trace the outer edge of the wedge. The tiny tolerance lets the final point at
    // a1 through even if the repeated additions round slightly above it.
    for (double a = p.a0; a <= p.a1 + 1e-9; a += (p.a1 - p.a0) / 12) {
      const double r = 130;
      cairo_line_to(cr, 120 + std::sin(a) * r, 120 - std::cos(a) * r);
    }
    cairo_close_path(cr);
    cairo_clip(cr);
    cairo_set_source_surface(cr, ship.surface(), 0, 0);
    cairo_paint(cr);
    // Scorch the broken edge.
    cairo_pattern_t* burn = cairo_pattern_create_radial(120, 120, 5, 120, 120, 80);
    add_stop(burn, 0, rgb8(20, 12, 10), 0.9);
    add_stop(burn, 1, rgb8(20, 12, 10), 0);
    cairo_set_source(cr, burn);
    // Masking with the ship keeps the scorch on the hull; a plain paint would also darken the
    // empty space inside the wedge.
    cairo_mask_surface(cr, ship.surface(), 0, 0);
    cairo_pattern_destroy(burn);
    cairo_restore(cr);
  }
  // Glows of radius 60, 42 and 24 are stacked largest first, so the pale core of the last one lies
  // on top.
  for (int i = 0; i < 3; ++i) {
    const double r = 60 - i * 18;
    cairo_pattern_t* g = cairo_pattern_create_radial(wx, wy, 0, wx, wy, r);
    add_stop(g, 0, i == 2 ? rgb8(255, 250, 220) : rgb8(255, 170, 60), 0.7);
    add_stop(g, 1, rgb8(200, 50, 20), 0);
    cairo_set_source(cr, g);
    cairo_arc(cr, wx, wy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  }
  Rng debris(0xDEB);
  for (int i = 0; i < 40; ++i) {
    const double a = debris.range(0, 2 * M_PI), d = debris.range(40, 170);
    // The vertical distance is squeezed to 0.7, spreading the debris in a flat oval around the
    // wreck.
    const double x = wx + std::cos(a) * d, y = wy + std::sin(a) * d * 0.7, s = debris.range(1, 4);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, debris.range(0, 6.3));
    cairo_move_to(cr, -s, -s * 0.5);
    cairo_line_to(cr, s, -s * 0.8);
    cairo_line_to(cr, s * 0.6, s);
    cairo_close_path(cr);
    set(cr, i % 3 == 0 ? rgb8(255, 160, 60) : ink::hull_mid, i % 3 == 0 ? 0.9 : 0.6);
    cairo_fill(cr);
    cairo_restore(cr);
  }

  // The swarm moves on.
  Rng swarm(0x5A5);
  for (int i = 0; i < 5; ++i) {
    const double x = swarm.range(480, 620), y = swarm.range(new_high_score ? 250 : 190, 330), r = swarm.range(9, 16);
    // The aim point (700, 150) lies beyond the right edge, so the craft seem to be leaving; up to
    // 0.2 radians of scatter keeps them from looking lined up.
    draw_zorvan(cr, x, y, r, heading_to(x, y, 700, 150) + swarm.range(-0.2, 0.2));
  }

  if (new_high_score) {
    big_title(cr, "GAME OVER", {60, true, 6}, kW / 2.0, 22, rgb8(255, 230, 230), rgb8(230, 50, 70), rgb8(255, 40, 60),
              7, rgb8(60, 0, 10));
    // Starburst behind the award.
    const double bx = kW / 2.0, by = 150;
    for (int i = 0; i < 24; ++i) {
      const double a = i * M_PI / 12;
      // With the centre as current point, cairo_arc adds the line out to the rim and closing the
      // path adds the way back. Each ray is 0.1 radians wide, and all 24 are filled together with
      // one gradient.
      cairo_move_to(cr, bx, by);
      cairo_arc(cr, bx, by, 230, a - 0.05, a + 0.05);
      cairo_close_path(cr);
    }
    cairo_pattern_t* rays = cairo_pattern_create_radial(bx, by, 20, bx, by, 230);
    add_stop(rays, 0, ink::amber, 0.35);
    add_stop(rays, 1, ink::amber, 0);
    cairo_set_source(cr, rays);
    cairo_fill(cr);
    cairo_pattern_destroy(rays);
    big_title(cr, "NEW HIGH SCORE", {42, true, 3}, kW / 2.0, 120, rgb8(255, 250, 210), rgb8(255, 170, 30), ink::amber,
              8, rgb8(80, 40, 0));
    for (const double sx : {52.0, kW - 52.0}) {
      cairo_save(cr);
      cairo_translate(cr, sx, 148);
      cairo_move_to(cr, 0, -16);
      for (int i = 1; i < 10; ++i) {
        // Points alternate between radius 16 and 6.5 every 36 degrees. The move to (0, -16) above
        // is point 0, so the loop starts at 1 with an inner point.
        const double a = i * M_PI / 5, r = i % 2 ? 6.5 : 16;
        cairo_line_to(cr, std::sin(a) * r, -std::cos(a) * r);
      }
      cairo_close_path(cr);
      set(cr, rgb8(255, 214, 90));
      cairo_fill(cr);
      cairo_restore(cr);
    }
    centred_text(cr, "Your score tops the fleet board, pilot!", {16, true, 0.5}, kW / 2.0, 184, rgb8(255, 236, 200));
  } else {
    big_title(cr, "GAME OVER", {76, true, 5}, kW / 2.0, 40, rgb8(255, 230, 230), rgb8(230, 50, 70), rgb8(255, 40, 60),
              9, rgb8(60, 0, 10));
    centred_text(cr, "Your Viper is lost. The swarm moves on.", {17, true, 0.5}, kW / 2.0, 150, rgb8(240, 214, 220));
  }
  vignette(cr, 0.4);
  centred_text(cr, "PRESS LAUNCH TO FLY AGAIN", {12, true, 3}, kW / 2.0, 372, ink::panel_text);
  return c.pixels();
}

}  // namespace art
