// make_art: paints every picture, frame strip and icon the game ships.
//   make_art <game_dir> <data_dir>
//   make_art --shipped <game_dir> <data_dir>      (all but the bitmaps built into the program)
//   make_art --contact-sheet <out.png> <game_dir> <data_dir>
//   make_art --screenshots <out_dir> <game_dir>
//   make_art --sharper <scale> <game_dir> [picture …]   (the sharper copies, all or those named)
//   make_art --dense <scale> <game_dir> [file …]   (strips and status strips for a high-density desktop)
//   make_art --render <picture> <width> <height> <out.bmp>  (a stretched picture drawn at that size)
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "assets/art/catalogue.h"
#include "assets/art/image_io.h"
#include "assets/art/pictures.h"
#include "assets/art/space.h"
#include "assets/art/sprites.h"

namespace art {

namespace {

// A picture the play area stretches, drawn once more at each of kSharperScales.
Entry stretched(const char* name, Format format, std::function<Image(Scale)> at) {
  return {name, false, format, [at] { return at(Scale{}); }, {0, 0, 0}, at};
}

// The files shipped beside the program: the pictures in the game folder, and the desktop's icons.
const std::vector<Entry>& shipped() {
  static const std::vector<Entry> all = {
      stretched("ZorvanAttack.bmp", Format::Bmp24, title_picture),
      stretched("Mission.Bmp", Format::Bmp24, mission_picture),
      {"HUD_Standby.bmp", false, Format::Bmp24, [] { return hud_strip(false, kConsoleWidth); }, {0, 0, 0}, nullptr,
       [](int k) { return hud_strip(false, kConsoleWidth, k); }},
      {"HUD_Playing.bmp", false, Format::Bmp24, [] { return hud_strip(true, kConsoleWidth); }, {0, 0, 0}, nullptr,
       [](int k) { return hud_strip(true, kConsoleWidth, k); }},
      stretched("Viper3.jpg", Format::Jpeg, [](Scale k) { return countdown_picture(3, k); }),
      stretched("Viper2.jpg", Format::Jpeg, [](Scale k) { return countdown_picture(2, k); }),
      stretched("Viper1.jpg", Format::Jpeg, [](Scale k) { return countdown_picture(1, k); }),
      stretched("BG1.jpg", Format::Jpeg, [](Scale k) { return background(1, k); }),
      stretched("BG2.jpg", Format::Jpeg, [](Scale k) { return background(2, k); }),
      stretched("BG3.jpg", Format::Jpeg, [](Scale k) { return background(3, k); }),
      stretched("GameOverHS.jpg", Format::Jpeg, [](Scale k) { return game_over_picture(true, k); }),
      stretched("GameOver.jpg", Format::Jpeg, [](Scale k) { return game_over_picture(false, k); }),
      {"zorvan-attack.png", true, Format::Png, [] { return icon(32); }},
      {"zorvan-attack-64.png", true, Format::Png, [] { return icon(64); }},
      // The rest of the desktop's icon sizes, and the scalable one written beside them.
      {"zorvan-attack-16.png", true, Format::Png, [] { return icon(16); }},
      {"zorvan-attack-48.png", true, Format::Png, [] { return icon(48); }},
      {"zorvan-attack-128.png", true, Format::Png, [] { return icon(128); }},
      {"zorvan-attack-256.png", true, Format::Png, [] { return icon(256); }},
  };
  return all;
}

}  // namespace

// Pictures first, then the built-in bitmaps, then the desktop's icons: the contact sheet's order.
const std::vector<Entry>& catalogue() {
  static const std::vector<Entry> all = [] {
    std::vector<Entry> files;
    const auto& pictures = shipped();
    const auto icons = std::find_if(pictures.begin(), pictures.end(), [](const Entry& e) { return e.in_data_dir; });
    files.insert(files.end(), pictures.begin(), icons);
    files.insert(files.end(), built_in().begin(), built_in().end());
    files.insert(files.end(), icons, pictures.end());
    return files;
  }();
  return all;
}

namespace {

// The window as it looks between games: a picture over the status strip, for software centres.
void screenshots(const std::string& out_dir, const std::string& game_dir) {
  const Image strip = read_picture(game_dir + "/HUD_Standby.bmp");
  for (const auto& [file, picture] : {std::pair{"title.png", "ZorvanAttack.bmp"},
                                      {"mission.png", "Mission.Bmp"},
                                      {"game-over.png", "GameOverHS.jpg"}}) {
    const Image top = read_picture(game_dir + "/" + picture);
    if (top.w > strip.w) throw std::runtime_error(std::string(picture) + " is wider than the status strip");
    // The window at its design size: the strip's first columns, as wide as the picture.
    Image shot(top.w, top.h + strip.h);
    std::copy(top.px.begin(), top.px.end(), shot.px.begin());
    const std::size_t row = std::size_t(top.w) * 4;
    for (int y = 0; y < strip.h; ++y) std::copy_n(strip.at(0, y), row, shot.at(0, top.h + y));
    write_png(out_dir + "/" + file, shot);
  }
}

}  // namespace

}  // namespace art

int main(int argc, char** argv) {
  using namespace art;
  try {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--contact-sheet" && argc == 5) {
      contact_sheet(argv[2], argv[3], argv[4]);
      return 0;
    }
    if (first == "--screenshots" && argc == 4) {
      screenshots(argv[2], argv[3]);
      return 0;
    }
    if (first == "--render" && argc == 6) {
      const auto e = std::find_if(shipped().begin(), shipped().end(),
                                  [&](const Entry& s) { return s.sharper && s.name == argv[2]; });
      if (e == shipped().end()) throw std::runtime_error(std::string(argv[2]) + " is not a stretched picture");
      write_bmp(argv[5], e->sharper(Scale{std::atoi(argv[3]) / 640.0, std::atoi(argv[4]) / 400.0}), 24);
      return 0;
    }
    // --sharper and --dense: the named files (or all of their kind) drawn again at a scale.
    const auto copies = [&](const char* what, const std::vector<Entry>& entries, auto has, auto write) {
      const int scale = std::atoi(argv[2]);
      if (std::find(std::begin(kSharperScales), std::end(kSharperScales), scale) == std::end(kSharperScales))
        throw std::runtime_error(std::string("no ") + what + " copies at scale " + argv[2]);
      const std::vector<std::string> wanted(argv + 4, argv + argc);
      for (const Entry& e : entries)
        if (has(e) && (wanted.empty() || std::find(wanted.begin(), wanted.end(), e.name) != wanted.end()))
          write(e, scale, argv[3]);
      return 0;
    };
    if (first == "--sharper" && argc >= 4)
      return copies("sharper", shipped(), [](const Entry& e) { return bool(e.sharper); }, write_sharper);
    if (first == "--dense" && argc >= 4)
      return copies("high-density", catalogue(), [](const Entry& e) { return bool(e.dense); }, write_dense);
    // --shipped leaves out the bitmaps built into the program, which make_built_in_art writes.
    const bool all = first != "--shipped";
    if (argc != (all ? 3 : 4) || (all && first.starts_with("-"))) {
      std::fprintf(stderr,
                   "usage: make_art [--shipped] <game_dir> <data_dir>\n"
                   "       make_art --contact-sheet <out.png> <game_dir> <data_dir>\n"
                   "       make_art --screenshots <out_dir> <game_dir>\n"
                   "       make_art --sharper <scale> <game_dir> [picture ...]\n"
                   "       make_art --dense <scale> <game_dir> [file ...]\n"
                   "       make_art --render <picture> <width> <height> <out.bmp>\n");
      return 2;
    }
    const std::string game_dir = argv[all ? 1 : 2], data_dir = argv[all ? 2 : 3];
    // Cairo numbers its surfaces across the process and the SVG carries those numbers, so the
    // scalable icon comes first: its bytes are then the same whichever files this run paints.
    write_icon_svg(data_dir + "/zorvan-attack.svg", 256);
    for (const Entry& e : all ? catalogue() : shipped()) write_entry(e, e.in_data_dir ? data_dir : game_dir);
    return 0;
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "make_art: %s\n", ex.what());
    return 1;
  }
}
