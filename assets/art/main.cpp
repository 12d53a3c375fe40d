// make_art: paints every picture, frame strip and icon the game ships.
//   make_art <game_dir> <data_dir>
//   make_art --shipped <game_dir> <data_dir>      (all but the bitmaps built into the program)
//   make_art --contact-sheet <out.png> <game_dir> <data_dir>
//   make_art --screenshots <out_dir> <game_dir>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "assets/art/catalogue.h"
#include "assets/art/image_io.h"
#include "assets/art/pictures.h"
#include "assets/art/space.h"
#include "assets/art/sprites.h"

namespace art {

namespace {

// The files shipped beside the program: the pictures in the game folder, and the desktop's icons.
const std::vector<Entry>& shipped() {
  static const std::vector<Entry> all = {
      {"ZorvanAttack.bmp", false, Format::Bmp24, title_picture},
      {"Mission.Bmp", false, Format::Bmp24, mission_picture},
      {"HUD_Standby.bmp", false, Format::Bmp24, [] { return hud_strip(false, kConsoleWidth); }},
      {"HUD_Playing.bmp", false, Format::Bmp24, [] { return hud_strip(true, kConsoleWidth); }},
      {"Viper3.jpg", false, Format::Jpeg, [] { return countdown_picture(3); }},
      {"Viper2.jpg", false, Format::Jpeg, [] { return countdown_picture(2); }},
      {"Viper1.jpg", false, Format::Jpeg, [] { return countdown_picture(1); }},
      {"BG1.jpg", false, Format::Jpeg, [] { return background(1); }},
      {"BG2.jpg", false, Format::Jpeg, [] { return background(2); }},
      {"BG3.jpg", false, Format::Jpeg, [] { return background(3); }},
      {"GameOverHS.jpg", false, Format::Jpeg, [] { return game_over_picture(true); }},
      {"GameOver.jpg", false, Format::Jpeg, [] { return game_over_picture(false); }},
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
    // --shipped leaves out the bitmaps built into the program, which make_built_in_art writes.
    const bool all = first != "--shipped";
    if (argc != (all ? 3 : 4) || (all && first.starts_with("-"))) {
      std::fprintf(stderr,
                   "usage: make_art [--shipped] <game_dir> <data_dir>\n"
                   "       make_art --contact-sheet <out.png> <game_dir> <data_dir>\n"
                   "       make_art --screenshots <out_dir> <game_dir>\n");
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
