// libFuzzer target for the picture path: any bytes behind a .bmp or .jpg name must either
// decode into a sane bitmap or end in a PictureError.
#include <cstddef>
#include <cstdint>
#include <span>

#include "scene/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the extension, so one corpus feeds both decoders.
  const char* extension = (data[0] & 1) != 0 ? ".jpg" : ".bmp";
  try {
    const scene::Picture p = scene::decode_picture(std::span<const std::uint8_t>(data + 1, size - 1), extension);
    if (p.width() <= 0 || p.height() <= 0 || p.width() > scene::kLargestPictureWidth || p.height() > scene::kLargestPictureSide)
      __builtin_trap();
    volatile std::uint32_t corner = p.bottom_left();
    (void)corner;
  } catch (const scene::PictureError&) {
  }
  return 0;
}
