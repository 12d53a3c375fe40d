// make_clip <game_dir> [scale]: draws the mine-ready indicator with Cairo and writes it as
// Mine_Black.avi, an uncompressed 24-bit silent AVI that MineAnimate loops over frames 1..40; at
// scale 2 or 3 the same drawing with that many pixels per unit, Mine_Black@2x.avi, for a
// high-density desktop.
// The mine is the sprite's own drawing; its lamp stays lit and pulses, for a mine that is ready.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "assets/art/craft.h"

namespace {

constexpr int kSide = 32;    // in drawing units: the clip's size in the game's logical pixels
constexpr int kFrames = 40;  // the game plays frames 1..40 for ever, so one cycle is 40 frames
constexpr int kFps = 20;     // 50 ms a frame, the pace of the mine strip's own MineTimer

int scale = 1;  // pixels per drawing unit
int side() { return kSide * scale; }
// Rows of 96, 192 or 288 bytes need no padding.
std::uint32_t frame_bytes() { return std::uint32_t(side() * side() * 3); }

// Everything fades out inside this radius, so the border and corners stay pure black.
constexpr double kGlowRadius = 14.5;

void draw_mine(cairo_t* cr, int frame) {
  const double phase = 2 * std::numbers::pi * frame / kFrames;
  const double pulse = 0.5 - 0.5 * std::cos(phase);  // 0 at frame 0, 1 half way round
  const double c = kSide / 2.0;

  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);

  cairo_pattern_t* glow = cairo_pattern_create_radial(c, c, 3, c, c, kGlowRadius);
  cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.45, 0.1, 0.35 + 0.45 * pulse);
  cairo_pattern_add_color_stop_rgba(glow, 0.6, 0.9, 0.15, 0.05, 0.12 + 0.2 * pulse);
  cairo_pattern_add_color_stop_rgba(glow, 1, 0.6, 0.0, 0.0, 0);
  cairo_set_source(cr, glow);
  cairo_arc(cr, c, c, kGlowRadius, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);

  // The same mine the player drops, turning through one full cycle over the clip.
  art::draw_mine(cr, c, c, 12.5, double(frame) / kFrames);

  // The armed lamp over the mine's own brightens and fades with the glow.
  cairo_pattern_t* lamp = cairo_pattern_create_radial(c, c, 0, c, c, 3.5);
  cairo_pattern_add_color_stop_rgba(lamp, 0, 1.0, 0.85 * pulse + 0.15, 0.3 * pulse, 1);
  cairo_pattern_add_color_stop_rgba(lamp, 0.55, 1.0, 0.2 + 0.3 * pulse, 0.05, 0.9);
  cairo_pattern_add_color_stop_rgba(lamp, 1, 0.8, 0.0, 0.0, 0);
  cairo_set_source(cr, lamp);
  cairo_arc(cr, c, c, 3.5, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  cairo_pattern_destroy(lamp);
}

// One frame as bottom-up BGR rows, the layout a BI_RGB '00db' chunk carries.
std::vector<std::uint8_t> render(int frame) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side(), side());
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  cairo_scale(cr, scale, scale);
  draw_mine(cr, frame);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> out;
  out.reserve(frame_bytes());
  for (int y = side() - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < side(); ++x) {
      const std::uint32_t p = row[x];
      out.push_back(std::uint8_t(p));
      out.push_back(std::uint8_t(p >> 8));
      out.push_back(std::uint8_t(p >> 16));
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

class Writer {
 public:
  void u16(std::uint16_t v) {
    bytes_.push_back(std::uint8_t(v));
    bytes_.push_back(std::uint8_t(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(std::uint16_t(v));
    u16(std::uint16_t(v >> 16));
  }
  void id(std::string_view code) { bytes_.insert(bytes_.end(), code.begin(), code.end()); }
  void raw(const std::vector<std::uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  // open() returns where the body starts; close() writes the size there and pads to even.
  std::size_t open(std::string_view code) {
    id(code);
    u32(0);
    return bytes_.size();
  }
  void close(std::size_t body) {
    const auto size = std::uint32_t(bytes_.size() - body);
    for (int i = 0; i < 4; ++i) bytes_[body - 4 + std::size_t(i)] = std::uint8_t(size >> (8 * i));
    if (size % 2 != 0) bytes_.push_back(0);
  }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> make_avi() {
  Writer w;
  const std::size_t riff = w.open("RIFF");
  w.id("AVI ");

  const std::size_t hdrl = w.open("LIST");
  w.id("hdrl");
  const std::size_t avih = w.open("avih");
  w.u32(1000000 / kFps);       // microseconds per frame
  w.u32(frame_bytes() * kFps);   // max bytes per second
  w.u32(0);                    // padding granularity
  w.u32(0x10);                 // AVIF_HASINDEX
  w.u32(kFrames);
  w.u32(0);                    // initial frames
  w.u32(1);                    // streams
  w.u32(frame_bytes());          // suggested buffer size
  w.u32(side());
  w.u32(side());
  for (int i = 0; i < 4; ++i) w.u32(0);
  w.close(avih);

  const std::size_t strl = w.open("LIST");
  w.id("strl");
  const std::size_t strh = w.open("strh");
  w.id("vids");
  w.id("DIB ");
  w.u32(0);  // flags
  w.u16(0);  // priority
  w.u16(0);  // language
  w.u32(0);  // initial frames
  w.u32(1);  // scale
  w.u32(kFps);
  w.u32(0);  // start
  w.u32(kFrames);
  w.u32(frame_bytes());
  w.u32(0xFFFFFFFF);  // default quality
  w.u32(0);           // sample size
  w.u16(0);
  w.u16(0);
  w.u16(std::uint16_t(side()));
  w.u16(std::uint16_t(side()));
  w.close(strh);
  const std::size_t strf = w.open("strf");
  w.u32(40);
  w.u32(side());
  w.u32(side());  // positive height: rows stored bottom-up
  w.u16(1);
  w.u16(24);
  w.u32(0);  // BI_RGB
  w.u32(frame_bytes());
  w.u32(0);
  w.u32(0);
  w.u32(0);
  w.u32(0);
  w.close(strf);
  w.close(strl);
  w.close(hdrl);

  const std::size_t movi = w.open("LIST");
  w.id("movi");
  std::vector<std::uint32_t> offsets;
  for (int f = 0; f < kFrames; ++f) {
    offsets.push_back(std::uint32_t(w.size() - movi));  // idx1 counts from the 'movi' fourcc
    const std::size_t chunk = w.open("00db");
    w.raw(render(f));
    w.close(chunk);
  }
  w.close(movi);

  const std::size_t idx1 = w.open("idx1");
  for (std::uint32_t offset : offsets) {
    w.id("00db");
    w.u32(0x10);  // AVIIF_KEYFRAME
    w.u32(offset);
    w.u32(frame_bytes());
  }
  w.close(idx1);
  w.close(riff);
  return w.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string_view(argv[2]) != "2" && std::string_view(argv[2]) != "3")) {
    std::fprintf(stderr, "usage: make_clip <game_dir> [2|3]\n");
    return 2;
  }
  scale = argc == 3 ? argv[2][0] - '0' : 1;
  const std::filesystem::path path =
      std::filesystem::path(argv[1]) / (scale == 1 ? "Mine_Black.avi" : "Mine_Black@" + std::to_string(scale) + "x.avi");
  const std::vector<std::uint8_t> avi = make_avi();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(avi.data()), std::streamsize(avi.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_clip: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
