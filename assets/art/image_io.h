// Writing the game's picture files (BMP, JPEG, PNG) and reading them back for the contact sheet.
#pragma once

#include <string>

#include "assets/art/art.h"

namespace art {

// Windows BMP, BITMAPINFOHEADER, bottom-up; 24-bit drops alpha, 32-bit keeps it (BGRA).
void write_bmp(const std::string& path, const Image& img, int bits);
// Baseline JPEG, no chroma subsampling so coloured type stays crisp.
void write_jpeg(const std::string& path, const Image& img, int quality);
void write_png(const std::string& path, const Image& img);

// Reads any of the three formats above, chosen by the file's first bytes.
Image read_picture(const std::string& path);

}  // namespace art
