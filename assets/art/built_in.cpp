// The bitmaps the program carries inside itself, and how any catalogue entry is written.
#include <string>
#include <vector>

#include "assets/art/catalogue.h"
#include "assets/art/image_io.h"
#include "assets/art/pictures.h"
#include "assets/art/sprites.h"

namespace art {

// Pairs each bitmap's name and format with the functions that paint it; the table is built on the
// first call and shared afterwards, and nothing is painted until a writer below runs an entry's
// function. The writers differ in which function they call and how they name the file, then pass
// the image to write_as, which picks the encoder.
const std::vector<Entry>& built_in() {
  static const std::vector<Entry> all = {
      {"ViperImages.bmp", true, Format::Bmp24, [] { return viper_strip(); }, kViperStrip, nullptr, viper_strip},
      {"ZorvanImages.bmp", true, Format::Bmp24, [] { return zorvan_strip(); }, kZorvanStrip, nullptr, zorvan_strip},
      {"ExplodeImages.bmp", true, Format::Bmp24, [] { return explode_strip(); }, kExplodeStrip, nullptr,
       explode_strip},
      {"MineImages.bmp", true, Format::Bmp24, [] { return mine_strip(); }, kMineStrip, nullptr, mine_strip},
      // The design-time strip is the standby strip: creation replaces it at once anyway.
      {"HUD_Design.bmp", true, Format::Bmp24, [] { return hud_strip(false); }},
      {"Icon.bmp", true, Format::Bmp32, [] { return icon(32); }},
  };
  return all;
}

namespace {

void write_as(Format format, const std::string& path, const Image& img) {
  switch (format) {
    case Format::Bmp24:
      write_bmp(path, img, 24);
      break;
    case Format::Bmp32:
      write_bmp(path, img, 32);
      break;
    case Format::Jpeg:
      write_jpeg(path, img, 90);
      break;
    case Format::Png:
      write_png(path, img);
      break;
  }
}

}  // namespace

void write_entry(const Entry& e, const std::string& dir) { write_as(e.format, dir + "/" + e.name, e.make()); }

// The entry must have a `sharper` function, as calling an empty one throws; the whole-number scale
// becomes a Scale with equal x and y.
void write_sharper(const Entry& e, int scale, const std::string& dir) {
  write_as(e.format, dir + "/" + sharper_name(e.name, scale), e.sharper(scale));
}

// Needs `dense` set, which among the built-in entries only the four frame strips have.
void write_dense(const Entry& e, int scale, const std::string& dir) {
  write_as(e.format, dir + "/" + sharper_name(e.name, scale), e.dense(scale));
}

std::string sharper_name(const std::string& name, int scale) {
  const std::size_t dot = name.rfind('.');
  return name.substr(0, dot) + "@" + std::to_string(scale) + "x" + name.substr(dot);
}

}  // namespace art
