// Scenery: gradients, domain-warped noise nebulae, seeded starfields, lit planets, rocks;
// and the three battle backgrounds built from them.
#include "assets/art/space.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace art {

// Builds scenery in layers, mixing two ways of painting. Sky and stars go straight through cairo,
// while nebulae and planets take the canvas pixels as an Image, change them one by one and put
// them back; asteroids write into an Image the caller holds. The three battle backgrounds chain
// these painters from back to front, soften the result, and add the stars afterwards so that the
// blur doesn't smear them. Fixed seeds and coordinates in drawing units keep a picture's layout
// the same at each scale.
void deep_space(cairo_t* cr, int w, int h, Rgb top, Rgb bottom) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w * 0.3, h);
  add_stop(g, 0, top);
  add_stop(g, 1, bottom);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
}

// Thresholds layered noise into a cloud mask and adds the tinted result to what is already on the
// canvas, so it can brighten the sky but not darken it. Anything drawn later through cairo lies
// over the gas.
void nebula(Canvas& c, std::uint32_t seed, Rgb a, Rgb b, double strength, double scale, double coverage, bool ridged) {
  Image img = c.pixels();
  const double kx = c.scale().x, ky = c.scale().y;
  // Noise below lo leaves the sky untouched and noise above hi gives full density. Coverage 0.5
  // gives 0.4 to 0.82. Coverage 0.14 gives 0.76 to 1.18, and as ridged noise can't exceed 1, its
  // density stops near 0.61 after smoothing, well short of full strength.
  const double lo = 1 - coverage - 0.1, hi = lo + 0.42;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      // The cloud is sampled where each pixel sits in drawing units, at any canvas scale.
      const double u = ((x + 0.5) / kx - 0.5) / scale, v = ((y + 0.5) / ky - 0.5) / scale;
      // Two independent noise fields, q and r, displace the point at which the main noise is read.
      // This bends round blobs into wisps; the offsets added to u and v keep r from following q.
      const double q = fbm(seed + 7, u, v, 4);
      const double r = fbm(seed + 13, u + 5.2, v + 1.3, 4);
      double n = fbm(seed, u + 2.2 * q, v + 2.2 * r, 5);
      if (ridged) n = 1 - std::abs(2 * n - 1);  // thin bright filaments where the noise crosses its middle
      double d = std::clamp((n - lo) / (hi - lo), 0.0, 1.0);
      // Smoothstep: the mask leaves 0 and reaches 1 with zero slope, so cloud edges show no hard
      // contour.
      d = d * d * (3 - 2 * d);
      // A separate, broader noise picks the tint, so colour drifts independently of density. The
      // stretch gives pure a below noise 0.1875 and pure b above 0.8125.
      const Rgb col = mix(a, b, std::clamp(fbm(seed + 29, u * 0.7, v * 0.7, 3) * 1.6 - 0.3, 0.0, 1.0));
      std::uint8_t* p = img.at(x, y);
      // Colour channels run from 0 to 1, so this factor turns them into byte levels: strength 0.2
      // at full density adds at most 51. The cap at 255 below stops overlapping clouds from
      // overflowing a byte.
      const double k = d * strength * 255;
      p[0] = std::uint8_t(std::min(255.0, p[0] + col.r * k));
      p[1] = std::uint8_t(std::min(255.0, p[1] + col.g * k));
      p[2] = std::uint8_t(std::min(255.0, p[2] + col.b * k));
    }
  c.put(img);
}

// Scatters stars from a seeded sequence, spending four draws on each in a fixed order: x, y,
// brightness, tint. An extra draw inside the loop would move every later star.
void stars(cairo_t* cr, int w, int h, std::uint64_t seed, int count, double brightness) {
  Rng rng(seed);
  for (int i = 0; i < count; ++i) {
    const double x = rng.range(0, w), y = rng.range(0, h);
    // Cubing skews the brightness towards faint: a draw of 0.5 becomes 0.125, and the halo
    // threshold of 0.75 needs a draw above about 0.91.
    const double b = std::pow(rng.uniform(), 3.0);
    const double t = rng.uniform();
    const Rgb tint = t < 0.3 ? rgb8(170, 200, 255) : t < 0.85 ? rgb8(235, 238, 255) : rgb8(255, 222, 170);
    const double a = std::min(1.0, (0.25 + 0.75 * b) * brightness);
    cairo_arc(cr, x, y, 0.45 + 0.8 * b, 0, 2 * M_PI);
    set(cr, tint, a);
    cairo_fill(cr);
    if (b > 0.75) {  // bright stars get a soft halo and a faint glint
      cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, 4 + 3 * b);
      add_stop(g, 0, tint, 0.35 * a);
      add_stop(g, 1, tint, 0);
      cairo_set_source(cr, g);
      cairo_arc(cr, x, y, 4 + 3 * b, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
      set(cr, tint, 0.3 * a);
      cairo_set_line_width(cr, 0.7);
      const double len = 3 + 5 * b;
      cairo_move_to(cr, x - len, y);
      cairo_line_to(cr, x + len, y);
      cairo_move_to(cr, x, y - len);
      cairo_line_to(cr, x, y + len);
      cairo_stroke(cr);
    }
  }
}

// Uses the same draw order as stars(), but caps opacity at 0.75 and the radius at 0.85 units,
// against 1.25 there.
void distant_stars(cairo_t* cr, int w, int h, std::uint64_t seed, int count, double brightness) {
  Rng rng(seed);
  for (int i = 0; i < count; ++i) {
    const double x = rng.range(0, w), y = rng.range(0, h);
    const double b = std::pow(rng.uniform(), 3.0);
    const double t = rng.uniform();
    const Rgb tint = t < 0.3 ? rgb8(170, 196, 240) : t < 0.85 ? rgb8(220, 224, 240) : rgb8(240, 216, 180);
    cairo_arc(cr, x, y, 0.4 + 0.45 * b, 0, 2 * M_PI);
    set(cr, tint, std::min(0.75, (0.22 + 0.6 * b) * brightness));
    cairo_fill(cr);
    if (b > 0.8) {  // the few bright ones get a faint, tight halo
      cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, 2.5);
      add_stop(g, 0, tint, 0.18 * brightness);
      add_stop(g, 1, tint, 0);
      cairo_set_source(cr, g);
      cairo_arc(cr, x, y, 2.5, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
    }
  }
}

// Shades a sphere pixel by pixel over the existing picture, using it as the base that the limb and
// the glow blend into. Centre and radius are in drawing units and may lie outside the canvas,
// since the loops visit just the canvas pixels.
void planet(Canvas& c, double cx, double cy, double r, const PlanetLook& look) {
  Image img = c.pixels();
  const double kx = c.scale().x, ky = c.scale().y, k = (kx + ky) / 2;
  // The fixed depth of 0.55 puts the sun in front of the disc and keeps this length above zero
  // even when light_x and light_y are both 0.
  const double ll = std::hypot(look.light_x, look.light_y, 0.55);
  const double lx = look.light_x / ll, ly = look.light_y / ll, lz = 0.55 / ll;
  // Reach of the glow beyond the limb, in drawing units: 5.56 for a radius of 26. At that distance
  // the exponential below has fallen to about 6%, so stopping there leaves little visible edge.
  const double halo = r * 0.06 + 4;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const double dx = ((x + 0.5) / kx - cx) / r, dy = ((y + 0.5) / ky - cy) / r;
      const double d = std::hypot(dx, dy);
      // Signed distance from the limb, negative inside. It is in drawing units; multiplying by k
      // turns it into pixels for the edge smoothing.
      const double dist_px = (d - 1) * r;
      if (dist_px > halo) continue;
      std::uint8_t* p = img.at(x, y);
      Rgb base{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
      // The added 0.35 lets the glow reach a little past the line between day and night before it
      // dies out.
      const double facing = std::clamp(dx * lx + dy * ly + 0.35, 0.0, 1.0);
      Rgb out = base;
      const double cover = std::clamp(0.5 - dist_px * k, 0.0, 1.0);  // the limb smoothed over one pixel
      if (cover > 0) {
        // Height of the sphere towards the viewer, 1 at the centre and 0 at the limb. The inner
        // clamps cover edge pixels whose centre lies just outside the disc, where the root would
        // otherwise be of a negative number.
        const double dz = std::sqrt(std::max(0.0, 1 - std::min(1.0, d * d)));
        const double lambert = std::max(0.0, dx * lx + dy * ly + dz * lz);
        // Latitude sets the stripes, and noise bends them so that they don't run as straight
        // lines.
        const double lat = dy * look.bands + 0.9 * fbm(look.seed, dx * 3, dy * 3, 4);
        const double band = 0.5 + 0.5 * std::sin(lat * 3.1 + 1.7 * fbm(look.seed + 3, dx * 1.5, lat * 0.5, 3));
        const Rgb surface = mix(look.dark, look.light, band);
        const double rim = std::pow(1 - dz, 2.5);
        Rgb lit = scale(surface, look.ambient + lambert * 0.95 * look.strength);
        lit = mix(lit, scale(look.atmosphere, look.strength), std::clamp(rim * (lambert * 1.5 + 0.1), 0.0, 1.0) * 0.85);
        out = mix(base, lit, cover);
      }
      if (dist_px > -0.5) {  // thin atmosphere glowing past the limb on the sunlit side
        // Weighted by 1 - cover below, the glow vanishes where the disc is opaque and takes over
        // as the limb fades out.
        const double glow = std::exp(-std::max(0.0, dist_px) / (halo * 0.35)) * facing * 0.8 * look.strength;
        out = {out.r + look.atmosphere.r * glow * (1 - cover), out.g + look.atmosphere.g * glow * (1 - cover),
               out.b + look.atmosphere.b * glow * (1 - cover)};
      }
      p[0] = std::uint8_t(std::clamp(out.r, 0.0, 1.0) * 255 + 0.5);
      p[1] = std::uint8_t(std::clamp(out.g, 0.0, 1.0) * 255 + 0.5);
      p[2] = std::uint8_t(std::clamp(out.b, 0.0, 1.0) * 255 + 0.5);
    }
  c.put(img);
}

// Blends one lit rock into img. Its shape, craters and tone come from the seed, while spin turns
// the outline and surface under a sun that stays put. Reordering the draws changes every rock.
void asteroid(Image& img, double cx, double cy, double r, std::uint64_t seed, double light, double spin, Scale pixels) {
  Rng rng(seed);
  const double wobble = rng.range(0.18, 0.32), squash = rng.range(0.62, 0.9);
  const std::uint32_t shape_seed = std::uint32_t(rng.next()), skin_seed = std::uint32_t(rng.next());
  const Rgb tone = mix(rgb8(96, 78, 64), rgb8(74, 72, 84), rng.uniform());
  const double cs = std::cos(spin), sn = std::sin(spin);
  // Already very close to unit length, so the shading below uses it without normalising.
  const double lx = -0.68, ly = -0.58, lz = 0.45;  // sun to the upper left, a little in front
  struct Crater {
    double u, v, r;
  };
  std::vector<Crater> craters;
  for (int i = 0, n = 3 + rng.below(4); i < n; ++i) {
    const double a = rng.range(0, 2 * M_PI), d = rng.range(0, 0.6);
    craters.push_back({std::cos(a) * d, std::sin(a) * d, rng.range(0.12, 0.3)});
  }
  const double kx = pixels.x, ky = pixels.y, k = (kx + ky) / 2;
  // Clipping the box to the image lets a rock hang over the border; one wholly outside gives an
  // empty loop.
  const int x0 = std::max(0, int((cx - r - 2) * kx)), x1 = std::min(img.w - 1, int((cx + r + 2) * kx));
  const int y0 = std::max(0, int((cy - r - 2) * ky)), y1 = std::min(img.h - 1, int((cy + r + 2) * ky));
  // Surface height in the rock's own coordinates. A crater is a bowl 0.3 deep at its centre,
  // ringed by a lip of 0.1 that fades out at 1.35 crater radii.
  auto height = [&](double u, double v) {
    double h = fbm(skin_seed, u * 4.0 + 9, v * 4.0 + 9, 5);
    for (const Crater& c : craters) {
      const double t = std::hypot(u - c.u, v - c.v) / c.r;
      if (t < 1)
        h -= 0.3 * (1 - t * t);
      else if (t < 1.35)
        h += 0.1 * (1 - (t - 1) / 0.35);
    }
    return h;
  };
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double dx = ((x + 0.5) / kx - cx) / r, dy = ((y + 0.5) / ky - cy) / r;
      // Turns the pixel into the rock's frame, then stretches v, which makes the rock narrower
      // along that axis.
      const double u = dx * cs + dy * sn, v = (-dx * sn + dy * cs) / squash;
      const double d = std::hypot(u, v), ang = std::atan2(v, u);
      // The outline noise is read along a circle instead of by raw angle, so it joins up where
      // atan2 jumps from pi to -pi.
      const double edge =
          1 - wobble + 2 * wobble * fbm(shape_seed, std::cos(ang) * 1.8 + 4, std::sin(ang) * 1.8 + 4, 3);
      const double cover = std::clamp((edge - d) * r * k * squash + 0.5, 0.0, 1.0);
      if (cover <= 0) continue;
      const double q = std::min(1.0, d / edge);
      // Sphere normal, roughened by the gradient of the rock's height noise.
      double nx = dx / edge, ny = dy / edge, nz = std::sqrt(std::max(0.0, 1 - q * q));
      const double h = height(u, v), e = 0.02;
      nx -= (height(u + e, v) - h) / e * 0.1;
      ny -= (height(u, v + e) - h) / e * 0.1;
      const double nl = std::hypot(nx, ny, nz);
      const double lambert = std::max(0.0, (nx * lx + ny * ly + nz * lz) / nl);
      const double albedo = 0.75 + 0.35 * std::clamp(h, 0.0, 1.0);
      const Rgb lit = scale(tone, light * albedo * (0.06 + 1.2 * std::pow(lambert, 1.5)));
      std::uint8_t* p = img.at(x, y);
      const Rgb base{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
      // A lower bound for each channel, so the unlit side stays a dark violet instead of sinking
      // to black.
      const Rgb shadow_floor = rgb8(14, 13, 24);
      const Rgb out =
          mix(base, {std::max(lit.r, shadow_floor.r), std::max(lit.g, shadow_floor.g), std::max(lit.b, shadow_floor.b)},
              cover);
      p[0] = std::uint8_t(std::clamp(out.r, 0.0, 1.0) * 255 + 0.5);
      p[1] = std::uint8_t(std::clamp(out.g, 0.0, 1.0) * 255 + 0.5);
      p[2] = std::uint8_t(std::clamp(out.b, 0.0, 1.0) * 255 + 0.5);
    }
}

namespace {

// A blur of `radius` drawing units, in whole pixels.
int blur(int radius, double scale) { return int(std::lround(radius * scale)); }

// The battle backgrounds are scenery far behind the action: gas, planets and rocks are painted
// first, dimmed and softened, and only then come the stars, faint pin-points over them.

Image nebula_field(Scale scale) {
  Canvas c(640, 400, scale);
  deep_space(c.cr(), 640, 400, rgb8(14, 22, 62), rgb8(10, 36, 54));
  nebula(c, 11, rgb8(40, 90, 210), rgb8(20, 170, 170), 0.26, 260, 0.5);
  nebula(c, 12, rgb8(230, 150, 60), rgb8(240, 110, 70), 0.16, 220, 0.14, true);
  nebula(c, 13, rgb8(60, 150, 220), rgb8(80, 200, 150), 0.1, 80, 0.25);
  Image img = c.pixels();
  // The radius grows with the scale, 2 pixels at 1 and 6 at 3, so sharper copies look equally
  // soft.
  soften(img, blur(2, scale.x), blur(2, scale.y));
  c.put(img);
  distant_stars(c.cr(), 640, 400, 0xB61, 420, 0.9);
  return c.pixels();
}

Image planet_rim(Scale scale) {
  Canvas c(640, 400, scale);
  deep_space(c.cr(), 640, 400, rgb8(12, 20, 56), rgb8(18, 16, 44));
  nebula(c, 21, rgb8(40, 110, 200), rgb8(30, 150, 150), 0.24, 260, 0.5);
  nebula(c, 22, rgb8(200, 120, 50), rgb8(210, 90, 60), 0.1, 200, 0.2);
  // Values follow PlanetLook's field order. Strength 0.36 with ambient 0.07 limits the surface to
  // about 0.41 of its own colour before the atmosphere is mixed in.
  PlanetLook moon{rgb8(170, 160, 140), rgb8(80, 76, 84), rgb8(130, 170, 220), -0.8, -0.2, 0.07, 2, 5, 0.36};
  planet(c, 118, 92, 26, moon);
  PlanetLook world{rgb8(180, 120, 64), rgb8(40, 60, 110), rgb8(60, 150, 230), -0.7, -0.9, 0.1, 5, 9, 0.42};
  // The centre lies 240 units below the picture, so just the top of the disc shows: it peaks at y
  // = 170 and leaves the bottom edge near x = 156.
  planet(c, 560, 640, 470, world);
  Image img = c.pixels();
  soften(img, blur(3, scale.x), blur(3, scale.y));
  c.put(img);
  distant_stars(c.cr(), 640, 400, 0xB62, 380, 0.85);
  return c.pixels();
}

Image asteroid_field(Scale scale) {
  Canvas c(640, 400, scale);
  deep_space(c.cr(), 640, 400, rgb8(10, 22, 66), rgb8(12, 34, 56));
  nebula(c, 31, rgb8(210, 110, 20), rgb8(230, 70, 30), 0.36, 200, 0.45);
  nebula(c, 32, rgb8(10, 140, 170), rgb8(20, 90, 210), 0.26, 240, 0.45);
  Rng rng(0xA57);
  struct Rock {
    double x, y, r;
    std::uint64_t seed;
    double spin;
  };
  std::vector<Rock> rocks;
  for (int i = 0; i < 34; ++i) {
    // The power favours small rocks: a draw of 0.5 gives a radius of about 8.2 in the range 3 to
    // 27.
    const double size = std::pow(rng.uniform(), 2.2);
    // Braces evaluate the draws from left to right, which keeps the field repeatable.
    rocks.push_back({rng.range(-20, 660), rng.range(-20, 420), 3 + 24 * size, rng.next(), rng.range(0, 2 * M_PI)});
  }
  // Smallest first, so larger and brighter rocks cover them. Each carries its seed and spin, so
  // sorting doesn't alter its look.
  std::sort(rocks.begin(), rocks.end(), [](const Rock& a, const Rock& b) { return a.r < b.r; });
  Image img = c.pixels();
  for (const Rock& r : rocks) asteroid(img, r.x, r.y, r.r, r.seed, 0.3 + r.r / 160, r.spin, scale);
  soften(img, blur(3, scale.x), blur(3, scale.y));
  c.put(img);
  // A veil of dust over the field keeps the rocks far behind the action.
  nebula(c, 37, rgb8(170, 100, 40), rgb8(30, 100, 150), 0.08, 90, 0.6);
  distant_stars(c.cr(), 640, 400, 0xB63, 300, 0.75);
  return c.pixels();
}

}  // namespace

// Any number other than 1 or 2 gives the asteroid field; nothing is rejected.
Image background(int n, Scale scale) {
  switch (n) {
    case 1:
      return nebula_field(scale);
    case 2:
      return planet_rim(scale);
    default:
      return asteroid_field(scale);
  }
}

}  // namespace art
