// Frame strips: the two craft in eight headings, the explosion, the turning mine; and the icon.
#include "assets/art/sprites.h"

#include <cairo-svg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/art/craft.h"

namespace art {

namespace {

// Draws sprite animations as opaque strips in which pure black means "outside the sprite". For
// each frame, strip_of() calls a drawing routine on a fresh canvas, key_frame() turns its soft
// alpha into solid colour or black, and assemble() sets the frames side by side. Black that
// belongs to the sprite is replaced by the near-black kLift, so the two can't be confused. The
// icon skips this keying: one routine draws it both to pixels and to SVG.
constexpr std::uint8_t kLift[3] = {10, 10, 14};

// Needs at least one frame, and all of them the size of the first, which sets the strip's height
// and the column step.
Image assemble(const std::vector<Image>& frames) {
  const int fw = frames.front().w, fh = frames.front().h;
  Image strip(fw * int(frames.size()), fh);
  for (std::size_t k = 0; k < frames.size(); ++k)
    for (int y = 0; y < fh; ++y)
      for (int x = 0; x < fw; ++x) {
        // Frame k starts at column k * fw: with frames 32 wide, x = 5 of frame 2 lands in column
        // 69.
        std::uint8_t* d = strip.at(int(k) * fw + x, y);
        const std::uint8_t* s = frames[k].at(x, y);
        std::copy(s, s + 3, d);
        d[3] = 255;
      }
  return strip;
}

// Exact test for the key colour; alpha plays no part.
bool is_black(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// Draw is any callable taking the cairo context and the frame index. It works in frame units,
// whatever the scale.
template <typename Draw>
Image strip_of(const StripShape& shape, Rgb matte, double cut, bool glow, Draw draw, int scale) {
  std::vector<Image> frames;
  for (int k = 0; k < shape.frames; ++k) {
    // A new canvas for each frame also discards leftover drawing state, such as the clip that
    // draw_explosion() leaves set.
    Canvas c(shape.frame_w, shape.frame_h, Scale(scale));
    draw(c.cr(), k);
    frames.push_back(key_frame(c.pixels(), matte, cut, glow));
  }
  return assemble(frames);
}

// Fire colour by heat: smoke, embers, red, orange, yellow, white.
Rgb fire(double h) {
  static const std::array<Rgb, 6> ramp = {rgb8(62, 46, 46),   rgb8(118, 38, 24),  rgb8(210, 58, 20),
                                          rgb8(255, 140, 36), rgb8(255, 214, 92), rgb8(255, 250, 228)};
  h = std::clamp(h, 0.0, 1.0) * (ramp.size() - 1);
  // Stopping at the last but one entry keeps ramp[i + 1] in range: heat 1 gives i = 4 with
  // fraction 1, the final colour. Heat 0.5 becomes 2.5, halfway between the third and fourth
  // colours.
  const std::size_t i = std::min(ramp.size() - 2, std::size_t(h));
  return mix(ramp[i], ramp[i + 1], h - double(i));
}

// Opacity barely drops over the inner 60% of the radius and then falls to nothing, giving a solid
// body with a soft rim.
void soft_ball(cairo_t* cr, double x, double y, double r, Rgb inner, Rgb outer, double a) {
  cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, r);
  add_stop(g, 0, inner, a);
  add_stop(g, 0.6, outer, a * 0.9);
  add_stop(g, 1, outer, 0);
  cairo_set_source(cr, g);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// Dist, size and lift are fractions from 0 to 1 that draw_explosion() scales by the fireball's
// current size and rise.
struct Puff {
  double angle, dist, size, lift;
};
// Speed is in frame units per step, and len is the length of the trail at full life.
struct Spark {
  double angle, speed, len;
};

// The fireball over the frame's 19 steps (50 ms each): a white flash at 1, a ball of fire that
// fills most of the frame by 4 to 6, cooling to orange and red, then a rising pall of smoke that
// thins away so the last frames hold only a few embers.
void draw_explosion(cairo_t* cr, int k) {
  if (k == 0) return;  // the first frame is shown before the blast: empty
  // Built once from a fixed seed, so each step moves the same puffs. The square root spreads them
  // evenly over the disc instead of crowding the centre.
  static const auto puffs = [] {
    Rng rng(0xE8B105E);
    std::vector<Puff> v;
    for (int i = 0; i < 22; ++i)
      v.push_back({rng.range(0, 2 * M_PI), std::sqrt(rng.uniform()), rng.uniform(), rng.uniform()});
    return v;
  }();
  static const auto sparks = [] {
    Rng rng(0x5BA4C5);
    std::vector<Spark> v;
    for (int i = 0; i < 28; ++i) v.push_back({rng.range(0, 2 * M_PI), rng.range(1.4, 2.6), rng.range(2.0, 4.5)});
    return v;
  }();
  const double cx = 32, cy = 52;
  // The ellipse is traced under a temporary scale; restoring drops the scale but keeps the path,
  // which then becomes the clip. It keeps fire out of the frame's corners, and key_frame() throws
  // if the bottom-left one is painted.
  cairo_save(cr);
  cairo_translate(cr, 32, 48);
  cairo_scale(cr, 31.5, 47.5);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_clip(cr);

  // Fast growth that eases off: 0.36 at step 1 and full size at step 5.
  const double grow = 1 - std::pow(1 - std::min(1.0, k / 5.0), 2);
  const double rx = 10 + 22 * grow + std::max(0, k - 5) * 0.3;  // the ball is taller than wide:
  const double ry = 12 + 32 * grow + std::max(0, k - 5) * 0.6;  // hot gas climbs
  // Heat holds at 1 through step 2 and reaches 0 at step 11. Fade starts after step 10 and is 0
  // from step 16, so the smoke outlives the fire.
  const double heat = std::clamp(1 - (k - 2) / 9.0, 0.0, 1.0);
  const double fade = std::clamp(1 - (k - 10) / 5.5, 0.0, 1.0);
  const double rise = std::max(0, k - 5) * 1.3;

  // Puffs of fire, later smoke: hot in the middle, darker at the rim, the top ones lifting.
  if (fade > 0) {
    for (const Puff& p : puffs) {
      const double x = cx + std::cos(p.angle) * p.dist * rx * 0.72;
      // Y grows downwards, so subtracting lifts the puff, by between 0.3 and 1.3 times the rise.
      const double y = cy + std::sin(p.angle) * p.dist * ry * 0.72 - rise * (0.3 + p.lift);
      // May leave the range 0 to 1; fire() clamps it.
      const double h = heat * (1.1 - 0.5 * p.dist) + 0.08 * p.size - 0.12 * (1 - fade);
      const double r = (rx + ry) * 0.5 * (0.36 + 0.2 * p.size);
      soft_ball(cr, x, y, r, fire(h + 0.1), fire(h - 0.25), fade * (0.8 + 0.2 * p.size));
    }
    // The core begins to thin once heat falls below about 0.56, after step 6, and is gone at step
    // 11.
    soft_ball(cr, cx, cy - rise * 0.4, (rx + ry) * 0.32, fire(heat + 0.35), fire(heat + 0.05),
              fade * std::min(1.0, heat * 1.8));
  }

  // The flash: a white-hot core and a brief four-point flare.
  if (k <= 3) {
    // Strength 1, 0.67 and 0.33 at steps 1 to 3; step 0 has already returned.
    const double f = 1.0 - (k - 1) / 3.0;
    soft_ball(cr, cx, cy, 10 + 6 * k, rgb8(255, 255, 250), rgb8(255, 236, 170), f);
    set(cr, rgb8(255, 250, 230), 0.9 * f);
    for (int i = 0; i < 4; ++i) {
      // Step 2 turns the flare by 45 degrees, so it flickers between an upright and a diagonal
      // cross.
      const double a = i * M_PI / 2 + M_PI / 4 * (k == 2);
      cairo_move_to(cr, cx + std::cos(a) * 30, cy + std::sin(a) * 30);
      cairo_line_to(cr, cx + std::cos(a + 1.45) * 3, cy + std::sin(a + 1.45) * 3);
      cairo_line_to(cr, cx + std::cos(a - 1.45) * 3, cy + std::sin(a - 1.45) * 3);
      cairo_close_path(cr);
    }
    cairo_fill(cr);
  }

  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (std::size_t i = 0; i < sparks.size(); ++i) {
    const Spark& s = sparks[i];
    // Drag slows the sparks, but they would turn back only after step 21, beyond the last frame.
    // The k * k term below pulls them down, by about 13 units at step 18.
    const double travel = s.speed * k * (1 - k / 42.0) + 4;
    const double dx = std::cos(s.angle), dy = std::sin(s.angle);
    const double x = cx + dx * travel * 1.2, y = cy + dy * travel * 1.5 + 0.04 * k * k;
    const bool ember = i % 4 == 0;  // a few glowing bits linger after the blast
    // Ordinary sparks die at step 13, while embers still have a quarter of their life at step 18.
    const double life = ember ? std::clamp(1.25 - k / 18.0, 0.0, 1.0) : std::clamp(1 - k / 13.0, 0.0, 1.0);
    if (life <= 0) continue;
    // Opacity is life plus 0.35, so even a dying spark's solid pixels clear the 0.3 cut used for
    // this strip.
    const Rgb c = mix(rgb8(255, 236, 150), rgb8(230, 70, 20), std::min(1.0, k / 13.0));
    set(cr, c, std::min(1.0, 0.35 + life));
    cairo_set_line_width(cr, ember ? 1.6 : 1.3);
    const double len = ember ? 0.8 : s.len * life;
    cairo_move_to(cr, x - dx * len, y - dy * len);
    cairo_line_to(cr, x, y);
    cairo_stroke(cr);
  }
}

}  // namespace

// Makes each pixel fully opaque, in three passes: flatten the alpha, flood the outside from the
// border, then lift enclosed black to kLift. Colours are expected not to be premultiplied, since
// the blend multiplies by alpha itself.
Image key_frame(const Image& src, Rgb matte, double alpha_cut, bool glow) {
  Image out(src.w, src.h);
  const std::uint8_t m[3] = {std::uint8_t(matte.r * 255 + 0.5), std::uint8_t(matte.g * 255 + 0.5),
                             std::uint8_t(matte.b * 255 + 0.5)};
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      const std::uint8_t* s = src.at(x, y);
      std::uint8_t* d = out.at(x, y);
      d[3] = 255;
      const double a = s[3] / 255.0;
      // Skipped pixels keep the black of a new image. Above the cut, a channel of 200 at alpha 0.5
      // over a matte of 14 becomes 107; with glow it is dimmed towards 45% instead of blended.
      if (a < alpha_cut) continue;
      for (int c = 0; c < 3; ++c)
        d[c] = std::uint8_t(std::lround(glow ? s[c] * (0.45 + 0.55 * a) : s[c] * a + m[c] * (1 - a)));
      if (is_black(d)) std::copy(kLift, kLift + 3, d);
    }
  // Flood the outside from the border through black; black the flood cannot reach is a hole.
  std::vector<char> outside(std::size_t(out.w) * out.h, 0);
  // An explicit stack avoids deep recursion on large frames. Duplicates are harmless because a
  // visited pixel is skipped.
  std::vector<std::pair<int, int>> todo;
  for (int x = 0; x < out.w; ++x) todo.insert(todo.end(), {{x, 0}, {x, out.h - 1}});
  for (int y = 0; y < out.h; ++y) todo.insert(todo.end(), {{0, y}, {out.w - 1, y}});
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x < 0 || y < 0 || x >= out.w || y >= out.h) continue;
    char& seen = outside[std::size_t(y) * out.w + x];
    if (seen || !is_black(out.at(x, y))) continue;
    seen = 1;
    // Four neighbours and no diagonals, so the flood can't slip through an outline whose pixels
    // touch at corners.
    todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x)
      if (!outside[std::size_t(y) * out.w + x] && is_black(out.at(x, y))) std::copy(kLift, kLift + 3, out.at(x, y));
  // The bottom-left pixel must stay the key colour; a drawing that covers it stops the strip with
  // an exception.
  if (!is_black(out.at(0, out.h - 1))) throw std::runtime_error("sprite reaches its bottom-left corner");
  return out;
}

// Each frame turns the craft another 45 degrees, so frame 2 is at 90.
Image viper_strip(int scale) {
  return strip_of(
      kViperStrip, rgb8(14, 14, 30), 0.3, false,
      [](cairo_t* cr, int k) { draw_viper(cr, 16, 16, 14.4, k * M_PI / 4, {0.8, false}); }, scale);
}

Image zorvan_strip(int scale) {
  return strip_of(
      kZorvanStrip, rgb8(20, 10, 28), 0.3, false,
      [](cairo_t* cr, int k) { draw_zorvan(cr, 16, 16, 15.0, k * M_PI / 4, {0.7, false}); }, scale);
}

// Glow mode darkens thin fire instead of tinting it with a matte.
Image explode_strip(int scale) {
  return strip_of(kExplodeStrip, rgb8(30, 10, 6), 0.3, true, draw_explosion, scale);
}

// The phase stops one step short of 1, so the last frame doesn't repeat the first when the strip
// loops.
Image mine_strip(int scale) {
  return strip_of(
      kMineStrip, rgb8(14, 14, 18), 0.35, false,
      [](cairo_t* cr, int k) { draw_mine(cr, 10, 10, 9.5, k / double(kMineStrip.frames)); }, scale);
}

namespace {

// The icon on a 32-unit square: the Viper over a starry disc with a cyan rim. Fine lines on
// the craft only where the icon is large enough to show them.
void draw_icon(cairo_t* cr, bool detailed) {
  cairo_arc(cr, 16, 16, 15.2, 0, 2 * M_PI);
  cairo_pattern_t* g = cairo_pattern_create_radial(12, 10, 1, 16, 16, 16);
  add_stop(g, 0, rgb8(40, 64, 130));
  add_stop(g, 1, rgb8(8, 12, 36));
  cairo_set_source(cr, g);
  // Keeps the disc path for the clip, which holds the stars and craft inside it.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_save(cr);
  cairo_clip(cr);
  Rng rng(0x1C0);
  for (int i = 0; i < 14; ++i) {
    cairo_arc(cr, rng.range(2, 30), rng.range(2, 30), rng.range(0.25, 0.6), 0, 2 * M_PI);
    set(cr, rgb8(220, 230, 255), rng.range(0.4, 0.9));
    cairo_fill(cr);
  }
  draw_viper(cr, 16.5, 15.5, 12.5, M_PI / 4, {1.15, detailed});
  cairo_restore(cr);
  // Stroked after the restore, as the clip would cut off the outer half of the rim. It reaches
  // 15.85 units, just inside the 32-unit square.
  cairo_arc(cr, 16, 16, 15.2, 0, 2 * M_PI);
  set(cr, ink::cyan);
  cairo_set_line_width(cr, 1.3);
  cairo_stroke(cr);
}

}  // namespace

Image icon(int size) {
  Canvas c(size, size);
  cairo_scale(c.cr(), size / 32.0, size / 32.0);
  draw_icon(c.cr(), size >= 64);
  return c.pixels();
}

// Uses the detailed drawing at any size, as vector art can be enlarged later.
void write_icon_svg(const std::string& path, int size) {
  cairo_surface_t* surface = cairo_svg_surface_create(path.c_str(), size, size);
  cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size / 32.0, size / 32.0);
  draw_icon(cr, true);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing writes out the pending data, so a failed write shows in the status read next. Both
  // statuses are saved and the objects freed before any throw.
  cairo_surface_finish(surface);
  const cairo_status_t written = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path + ": " +
                             cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : written));
}

}  // namespace art
