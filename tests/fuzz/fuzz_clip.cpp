// libFuzzer target for the clip reader: any bytes must either read or end in a ClipError.
#include <cstddef>
#include <cstdint>
#include <span>

#include "scene/clip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const scene::Clip clip = scene::read_clip(std::span<const std::uint8_t>(data, size));
    // Touch every pixel so a frame shorter than width*height shows up under the sanitizers.
    std::uint32_t sum = 0;
    for (const auto& frame : clip.frames) {
      if (frame.size() != std::size_t(clip.width) * std::size_t(clip.height)) __builtin_trap();
      for (std::uint32_t p : frame) sum += p;
    }
    volatile std::uint32_t keep = sum;
    (void)keep;
  } catch (const scene::ClipError&) {
  }
  return 0;
}
