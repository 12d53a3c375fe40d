// Reading the generated pictures back for the art tests: pixels through SDL2_image, raw bytes,
// and the few measures (luminance, masks, holes) the checks share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace za_art_test {

struct Px {
  std::uint8_t r, g, b, a;
  bool black() const { return r == 0 && g == 0 && b == 0; }
  double luma() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
};

struct Picture {
  int w = 0, h = 0;
  std::vector<Px> px;
  const Px& at(int x, int y) const { return px[std::size_t(y) * w + x]; }
  Picture frame(int k, int fw, int fh) const;  // frame k of a left-to-right strip
};

std::string game_file(const std::string& name);
std::string data_file(const std::string& name);
Picture load(const std::string& path);  // fails the test (throws) if unreadable
std::vector<unsigned char> bytes(const std::string& path);

// Black pixels a 4-connected flood from the frame border cannot reach: holes in the sprite.
int enclosed_black(const Picture& frame);
// Relative luminance contrast (WCAG) between two sRGB colours.
double contrast(const Px& a, const Px& b);

}  // namespace za_art_test
