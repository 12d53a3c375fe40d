// The bitmaps built into the program: the four frame strips, the design-time status strip
// and the application icon, each the bytes of a Windows bitmap made by assets/art.
#pragma once

#include <cstdint>
#include <span>

namespace data {

std::span<const std::uint8_t> ViperImages();    // 8 frames of 32 × 32, side by side
std::span<const std::uint8_t> ZorvanImages();   // 8 frames of 32 × 32
std::span<const std::uint8_t> ExplodeImages();  // 19 frames of 64 × 96
std::span<const std::uint8_t> MineImages();     // 40 frames of 20 × 20
std::span<const std::uint8_t> HUD_Design();     // 640 × 60
std::span<const std::uint8_t> Icon();           // 32 × 32, with alpha

}  // namespace data
