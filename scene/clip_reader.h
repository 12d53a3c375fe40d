// Reads the silent AVI clips that MineAnimate plays into decoded frames, refusing anything
// malformed or outside the few formats a simple animation control handles.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace scene {

struct Clip {
  int width = 0, height = 0;
  std::uint32_t microseconds_per_frame = 0;        // from avih, else from the stream's rate and scale
  std::vector<std::vector<std::uint32_t>> frames;  // each width*height pixels, 0xFFRRGGBB, top row first
};

class ClipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits checked before anything is allocated, so a lying header cannot exhaust memory.
inline constexpr int kMaxClipSide = 1024;
inline constexpr std::size_t kMaxClipFrames = 10000;
inline constexpr std::size_t kMaxClipDecodedBytes = std::size_t{64} << 20;

// One video stream, uncompressed 8-bit palettised or 24-bit (BI_RGB, bottom-up or top-down),
// or RLE8. Throws ClipError naming the problem for anything else.
Clip read_clip(std::span<const std::uint8_t> file);

}  // namespace scene
