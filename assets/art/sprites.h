// The frame strips the game builds into the program, and its icon.
#pragma once

#include <string>

#include "assets/art/art.h"

namespace art {

// Frame geometry of every strip, shared by the generator and the contact sheet.
struct StripShape {
  int frame_w, frame_h, frames;
};
inline constexpr StripShape kViperStrip{32, 32, 8};
inline constexpr StripShape kZorvanStrip{32, 32, 8};
inline constexpr StripShape kExplodeStrip{64, 96, 19};
inline constexpr StripShape kMineStrip{20, 20, 40};

// At `scale` 2 or 3 each strip is drawn again with that many pixels per unit: the same frames at
// 2 or 3 times their size, for a high-density window.
Image viper_strip(int scale = 1);
Image zorvan_strip(int scale = 1);
Image explode_strip(int scale = 1);
Image mine_strip(int scale = 1);
Image icon(int size);  // straight alpha
// The same icon as a scalable SVG of size x size pixels, for the desktop's icon theme.
void write_icon_svg(const std::string& path, int size);

// Black is the transparent colour on a sprite: low-coverage pixels become black, the rest are
// laid over a near-black matte (or, for glowing fire, kept near their own colour so no dark
// fringe appears), and any black left inside the silhouette is lifted so it cannot show through.
Image key_frame(const Image& straight, Rgb matte, double alpha_cut, bool glow = false);

}  // namespace art
