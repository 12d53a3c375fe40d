// How far a sprite stands out from the sky behind it, for the art tests and the contact sheet.
//
// A pixel of the sprite "has a colour of its own" at a place when no pixel of the background
// around it (the square one frame wider than the sprite on every side) comes within
// kOwnColour of it in CIELAB (CIE76 distance). A sprite that looks like a bright star, or like
// the gas it flies through, has few such pixels there; one with a livery no sky shares has many.
// The share of such pixels, at the hardest place of the hardest heading, is the sprite's figure.
#pragma once

#include <cstdint>
#include <vector>

namespace art {

// Packed RGB, 3 bytes a pixel, rows top to bottom.
struct RgbImage {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  RgbImage() = default;
  RgbImage(int width, int height) : w(width), h(height), rgb(std::size_t(width) * height * 3, 0) {}
  std::uint8_t* at(int x, int y) { return &rgb[(std::size_t(y) * w + x) * 3]; }
  const std::uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * w + x) * 3]; }
};

inline constexpr double kOwnColour = 20;  // CIELAB distance that reads as a different colour

struct Standing {
  double share = 1;  // of the sprite's (non-black) pixels that have a colour of their own
  int x = 0, y = 0;  // top-left corner of the sprite on the background
  int frame = 0;
};

// The share at one place: frame k of a strip of frames frame_w wide, its top-left at (x, y).
double standout_share(const RgbImage& background, const RgbImage& strip, int frame_w, int k, int x, int y);

// The hardest place over every frame and every place on an 8-pixel grid with the sprite wholly
// on the background.
Standing hardest_place(const RgbImage& background, const RgbImage& strip, int frame_w);

}  // namespace art
