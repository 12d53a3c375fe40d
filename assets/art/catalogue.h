// Every file make_art writes: name, folder, and how to make it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "assets/art/art.h"
#include "assets/art/sprites.h"

namespace art {

enum class Format { Bmp24, Bmp32, Jpeg, Png };

struct Entry {
  std::string name;
  bool in_data_dir;  // built into the program or handed to the desktop, not loaded from the game folder
  Format format;
  std::function<Image()> make;
  StripShape frames{0, 0, 0};  // frame layout of a strip; frames == 0 for single pictures
  // For a picture the play area stretches (640 x 400 drawing units): the same picture drawn at
  // another scale, for its sharper copies.
  std::function<Image(Scale)> sharper = nullptr;
  // For a strip or a status strip, shown at its natural size: the same drawn at 2 or 3 times
  // its size for a high-density desktop, written to the game folder as "ViperImages@2x.bmp".
  std::function<Image(int)> dense = nullptr;
};

// The sharper copies are drawn at these scales and named after the picture: "BG1@2x.jpg".
inline constexpr int kSharperScales[] = {2, 3};
std::string sharper_name(const std::string& name, int scale);

const std::vector<Entry>& catalogue();
// The six bitmaps compiled into the program: the four frame strips, the design-time status
// strip and the window's icon. They need only the craft and the status strip, so the program's
// data is made without painting the pictures.
const std::vector<Entry>& built_in();
// Paints `e` and writes it into `dir` in its format.
void write_entry(const Entry& e, const std::string& dir);
// Paints `e`'s sharper copy at `scale` and writes it into `dir` in `e`'s format.
void write_sharper(const Entry& e, int scale, const std::string& dir);
// Paints `e`'s high-density copy at `scale` and writes it into `dir` in `e`'s format.
void write_dense(const Entry& e, int scale, const std::string& dir);

// make_art --contact-sheet: one PNG with every picture and every strip frame, labelled.
void contact_sheet(const std::string& out_png, const std::string& game_dir, const std::string& data_dir);

}  // namespace art
