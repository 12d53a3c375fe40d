// The shared kit: canvases over Cairo image surfaces, noise, the random source and text.
#include "assets/art/art.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace art {

// Callers draw through Cairo in drawing units and reach raw bytes through Image in real pixels;
// Canvas ties the two together with a device scale on its surface. Its put() and pixels() convert
// between straight RGBA and Cairo's premultiplied words, so a picture can be loaded, drawn over
// and read back. Rng and the noise functions depend only on seeds, arguments and the calls made,
// which makes their results repeatable. Text binds a Pango layout to one context, and glow_text
// and centred_ink build on its outline and ink box.
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

namespace {
// Rounds to the nearest pixel: 33 units at 1.5 give 49.5, hence 50. The surface and pw_/ph_ both
// use it, which keeps the loops in pixels() and put() inside the surface.
int pixels_for(int units, double scale) { return int(std::lround(units * scale)); }

cairo_surface_t* scaled_surface(int w, int h, Scale scale) {
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels_for(w, scale.x), pixels_for(h, scale.y));
  cairo_surface_set_device_scale(s, scale.x, scale.y);
  return s;
}
}  // namespace

Canvas::Canvas(int w, int h, Scale scale)
    : w_(w),
      h_(h),
      scale_(scale),
      pw_(pixels_for(w, scale.x)),
      ph_(pixels_for(h, scale.y)),
      surface_(scaled_surface(w, h, scale), cairo_surface_destroy),
      cr_(cairo_create(surface_.get()), cairo_destroy) {
  // Cairo reports failure through a status rather than a null pointer, so it has to be asked for.
  if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot create a drawing surface");
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_GOOD);
}

// Reads the surface's device scale alone; a cairo_scale on the context does not change the answer.
Scale scale_of(cairo_t* cr) {
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  return {sx, sy};
}

// The default scale of 1 gives the canvas exactly the image's size in pixels, as put() needs.
Canvas::Canvas(const Image& from) : Canvas(from.w, from.h) { put(from); }

Image Canvas::pixels() const {
  // Pending drawing must reach memory before the bytes are read.
  cairo_surface_flush(surface_.get());
  Image img(pw_, ph_);
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  for (int y = 0; y < img.h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < img.w; ++x) {
      const std::uint32_t v = row[x];
      const unsigned a = v >> 24;
      std::uint8_t* p = img.at(x, y);
      // Undoes the premultiplying, rounded: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. Zero
      // alpha has no colour to recover and yields black without dividing.
      auto un = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255u + a / 2) / a); };
      p[0] = std::uint8_t(un((v >> 16) & 255));
      p[1] = std::uint8_t(un((v >> 8) & 255));
      p[2] = std::uint8_t(un(v & 255));
      p[3] = std::uint8_t(a);
    }
  }
  return img;
}

// The loop bounds come from the canvas, so img must be at least pw_ by ph_ pixels; anything beyond
// that is ignored.
void Canvas::put(const Image& img) {
  cairo_surface_flush(surface_.get());
  unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  for (int y = 0; y < ph_; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < pw_; ++x) {
      const std::uint8_t* p = img.at(x, y);
      const unsigned a = p[3];
      auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  // Cairo must be told that memory changed outside its own calls, or it may go on using stale
  // contents.
  cairo_surface_mark_dirty(surface_.get());
}

std::uint64_t Rng::next() {
  std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits fill a double's precision exactly, and multiplying by 2^-53 keeps even the
// largest value below 1.
double Rng::uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

namespace {
// Hashes a grid point to a fixed value from 0 to 1, both included. Unsigned arithmetic wraps, so
// negative coordinates are well defined.
double lattice(std::uint32_t seed, int x, int y) {
  std::uint32_t h = seed * 0x27d4eb2du ^ std::uint32_t(x) * 0x85ebca6bu ^ std::uint32_t(y) * 0xc2b2ae35u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return double(h & 0xFFFFFF) / double(0xFFFFFF);
}
// Runs from 0 to 1 with zero slope and curvature at both ends, so neighbouring noise cells join
// without a crease.
double smooth(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
}  // namespace

double value_noise(std::uint32_t seed, double x, double y) {
  // Floor, not truncation, keeps cells continuous below zero: x = -0.25 falls in cell -1 with
  // fraction 0.75.
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = int(fx), iy = int(fy);
  const double tx = smooth(x - fx), ty = smooth(y - fy);
  const double a = lattice(seed, ix, iy), b = lattice(seed, ix + 1, iy);
  const double c = lattice(seed, ix, iy + 1), d = lattice(seed, ix + 1, iy + 1);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Each octave has half the weight of the one before; three add up to 0.875, and dividing by that
// brings the sum back to [0, 1]. At least one octave is needed, since none would divide zero by
// zero.
double fbm(std::uint32_t seed, double x, double y, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * value_noise(seed + std::uint32_t(o) * 101u, x, y);
    norm += amp;
    amp *= 0.5;
    x = x * 2.03 + 17.1;
    y = y * 2.03 - 9.7;
  }
  return sum / norm;
}

void soften(Image& img, int radius) { soften(img, radius, radius); }

void soften(Image& img, int radius_x, int radius_y) {
  std::vector<double> line;
  // Each line is copied first, because results are written in place and later sums still need the
  // old values. Clamping repeats the edge pixel: with radius 1, the row 0, 0, 90 becomes 0, 30,
  // 60.
  auto pass = [&](int n, int count, int radius, auto&& px) {  // one box pass along a row or column
    line.resize(std::size_t(n) * 3);
    for (int j = 0; j < count; ++j) {
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) line[std::size_t(i) * 3 + c] = px(i, j)[c];
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
          double sum = 0;
          for (int d = -radius; d <= radius; ++d) sum += line[std::size_t(std::clamp(i + d, 0, n - 1)) * 3 + c];
          px(i, j)[c] = std::uint8_t(std::lround(sum / (2 * radius + 1)));
        }
    }
  };
  for (int p = 0; p < 3; ++p) {
    pass(img.w, img.h, radius_x, [&](int i, int j) { return img.at(i, j); });
    pass(img.h, img.w, radius_y, [&](int i, int j) { return img.at(j, i); });
  }
}

void set(cairo_t* cr, Rgb c, double a) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Limits the radius to half the shorter side so the corners cannot overlap: 100 x 20 with r = 16
  // uses 10.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path, the first arc would be joined by a line to any current point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void add_stop(cairo_pattern_t* p, double at, Rgb c, double a) {
  cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, a);
}

// The context is borrowed and must outlive the Text, while the layout is owned.
Text::Text(cairo_t* cr, const std::string& text, const Font& font, double wrap_width, Align align, bool markup)
    : cr_(cr), layout_(pango_cairo_create_layout(cr), g_object_unref) {
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
  // Unrounded glyph metrics keep text widths from shifting with the pixel scale.
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout_.get()), opts);
  cairo_font_options_destroy(opts);
  // The layout must be told that its context's font options changed.
  pango_layout_context_changed(layout_.get());

  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.family);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_stretch(desc, font.condensed ? PANGO_STRETCH_CONDENSED : PANGO_STRETCH_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(desc, font.px * PANGO_SCALE);
  pango_layout_set_font_description(layout_.get(), desc);
  pango_font_description_free(desc);

  if (font.spacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(font.spacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout_.get(), attrs);
    pango_attr_list_unref(attrs);
  }
  if (wrap_width > 0) {
    pango_layout_set_width(layout_.get(), int(wrap_width * PANGO_SCALE));
    pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD);
  }
  pango_layout_set_alignment(layout_.get(), align == Align::Centre  ? PANGO_ALIGN_CENTER
                                            : align == Align::Right ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
  if (markup)
    pango_layout_set_markup(layout_.get(), text.c_str(), -1);
  else
    pango_layout_set_text(layout_.get(), text.c_str(), -1);
}

double Text::width() const {
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  return double(logical.width) / PANGO_SCALE;
}

double Text::height() const {
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  return double(logical.height) / PANGO_SCALE;
}

void Text::ink(double& x, double& y, double& w, double& h) const {
  PangoRectangle inkr;
  pango_layout_get_extents(layout_.get(), &inkr, nullptr);
  x = double(inkr.x) / PANGO_SCALE;
  y = double(inkr.y) / PANGO_SCALE;
  w = double(inkr.width) / PANGO_SCALE;
  h = double(inkr.height) / PANGO_SCALE;
}

void Text::path(double x, double y) const {
  // The layout starts at the current point, so this sets its top-left corner.
  cairo_move_to(cr_, x, y);
  pango_cairo_layout_path(cr_, layout_.get());
}

void Text::fill(double x, double y, Rgb c, double a) const {
  set(cr_, c, a);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout_.get());
}

// Build `t` on this same `cr`: its outline goes to its own context, while the strokes and fill
// here use `cr`.
void glow_text(cairo_t* cr, const Text& t, double x, double y, Rgb fill_top, Rgb fill_bottom, Rgb glow,
               double glow_width, Rgb rim) {
  cairo_save(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_new_path(cr);
  t.path(x, y);
  for (int i = 6; i >= 1; --i) {
    set(cr, glow, 0.07);
    // A stroke straddles the outline, hence the doubling: glow_width 6 gives widths 12, 10, down
    // to 2, reaching 6 outwards. The overlaps add up, so the halo is strongest near the letters.
    cairo_set_line_width(cr, glow_width * i / 6.0 * 2);
    cairo_stroke_preserve(cr);
  }
  double ix, iy, iw, ih;
  t.ink(ix, iy, iw, ih);
  // Spans the ink box rather than the logical one, so the letters show the full range from top to
  // bottom colour.
  cairo_pattern_t* grad = cairo_pattern_create_linear(0, y + iy, 0, y + iy + ih);
  add_stop(grad, 0, fill_top);
  add_stop(grad, 1, fill_bottom);
  cairo_set_source(cr, grad);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(grad);
  set(cr, rim, 0.9);
  cairo_set_line_width(cr, std::max(0.8, glow_width / 8));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void centred_ink(cairo_t*, const Text& t, double cx, double cy, double& x, double& y) {
  double ix, iy, iw, ih;
  t.ink(ix, iy, iw, ih);
  // Subtracts the ink's own offset: with cx = 100, ix = 2 and iw = 20, x is 88 and the ink covers
  // 90 to 110.
  x = cx - (ix + iw / 2);
  y = cy - (iy + ih / 2);
}

}  // namespace art
