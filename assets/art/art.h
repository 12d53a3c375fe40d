// The picture generator's shared kit: canvases, colours, the seeded random source, text and
// the few path helpers every picture uses.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace art {

struct Rgb {
  double r = 0, g = 0, b = 0;
};
constexpr Rgb rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
Rgb mix(Rgb a, Rgb b, double t);
Rgb scale(Rgb c, double k);

// Straight (not premultiplied) RGBA, rows top to bottom.
struct Image {
  int w = 0;
  int h = 0;
  std::vector<std::uint8_t> px;
  Image() = default;
  Image(int width, int height) : w(width), h(height), px(std::size_t(width) * height * 4, 0) {}
  std::uint8_t* at(int x, int y) { return &px[(std::size_t(y) * w + x) * 4]; }
  const std::uint8_t* at(int x, int y) const { return &px[(std::size_t(y) * w + x) * 4]; }
};

// How many pixels a picture holds per drawing unit, each way: 1 for the picture itself, 2 or 3
// for its sharper copies, and any other for a picture drawn to fill a given size.
struct Scale {
  double x = 1, y = 1;
  Scale() = default;
  Scale(int k) : x(k), y(k) {}  // NOLINT(google-explicit-constructor): a copy's scale is a number
  Scale(double sx, double sy) : x(sx), y(sy) {}
};

// A Cairo image surface with its context; starts fully transparent. A canvas drawn at a scale
// holds that many pixels for every unit it is drawn in, so one drawing makes the picture at its
// own size and its sharper copies alike; pixels() and put() work in those pixels.
class Canvas {
 public:
  Canvas(int w, int h, Scale scale = {});
  explicit Canvas(const Image& from);
  cairo_t* cr() const { return cr_.get(); }
  cairo_surface_t* surface() const { return surface_.get(); }
  int w() const { return w_; }
  int h() const { return h_; }
  Scale scale() const { return scale_; }
  Image pixels() const;
  void put(const Image& img);  // replaces the canvas content

 private:
  int w_, h_;
  Scale scale_;
  int pw_, ph_;  // in pixels
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface_;
  std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr_;
};

// splitmix64: every star, rock and spark comes from a fixed seed, so builds repeat exactly.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next();
  double uniform();  // [0, 1)
  double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  int below(int n) { return int(next() % std::uint64_t(n)); }

 private:
  std::uint64_t s_;
};

// Smooth value noise in [0, 1] and its fractal sum, for nebulae, rock and planet bands.
double value_noise(std::uint32_t seed, double x, double y);
double fbm(std::uint32_t seed, double x, double y, int octaves);

// Blurs the colour (three box passes of the given radius, close to a Gaussian); alpha is kept.
void soften(Image& img, int radius);
void soften(Image& img, int radius_x, int radius_y);

// How many pixels a canvas drawn through `cr` holds per drawing unit.
Scale scale_of(cairo_t* cr);

void set(cairo_t* cr, Rgb c, double a = 1.0);
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r);
void add_stop(cairo_pattern_t* p, double at, Rgb c, double a = 1.0);

struct Font {
  double px = 16;
  bool bold = true;
  double spacing = 0;  // extra pixels between letters
  const char* family = "DejaVu Sans";
  bool condensed = false;
  bool italic = false;
};

enum class Align { Left, Centre, Right };

// One laid-out piece of text; positions refer to its logical box.
class Text {
 public:
  Text(cairo_t* cr, const std::string& text, const Font& font, double wrap_width = -1, Align align = Align::Left,
       bool markup = false);
  double width() const;
  double height() const;
  // Ink box relative to the logical origin, for centring capitals exactly.
  void ink(double& x, double& y, double& w, double& h) const;
  // Adds the outline to the current path with the logical box's top-left at (x, y).
  void path(double x, double y) const;
  void fill(double x, double y, Rgb c, double a = 1.0) const;
  PangoLayout* layout() const { return layout_.get(); }

 private:
  cairo_t* cr_;
  std::unique_ptr<PangoLayout, void (*)(void*)> layout_;
};

// Bright type with a soft halo: stacked translucent strokes, then the fill, then a thin rim.
void glow_text(cairo_t* cr, const Text& t, double x, double y, Rgb fill_top, Rgb fill_bottom, Rgb glow,
               double glow_width, Rgb rim);

// Places text so its ink box is centred on (cx, cy).
void centred_ink(cairo_t* cr, const Text& t, double cx, double cy, double& x, double& y);

}  // namespace art
