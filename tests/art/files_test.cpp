// Every file the game and the embedding step ask for exists under its exact name, in the format
// its extension promises, at the size the game lays out; and so does every sharper copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include "art_view.h"

namespace za_art_test {
namespace {

// Selects which header checks a file gets; the two bitmap kinds differ only in the bit depth
// expected.
enum class Kind { Bmp24, Bmp32, Jpeg, Png };

struct Expected {
  const char* name;
  bool in_data_dir;
  Kind kind;
  int w, h;
};

// Names are spelled with their exact letter case, which matters on a case-sensitive file system.
// Each row becomes a test of its own, so a new picture needs only a new row.
const Expected kFiles[] = {
    {"ZorvanAttack.bmp", false, Kind::Bmp24, 640, 400}, {"Mission.Bmp", false, Kind::Bmp24, 640, 400},
    {"HUD_Standby.bmp", false, Kind::Bmp24, 3840, 60},  {"HUD_Playing.bmp", false, Kind::Bmp24, 3840, 60},
    {"Viper3.jpg", false, Kind::Jpeg, 640, 400},        {"Viper2.jpg", false, Kind::Jpeg, 640, 400},
    {"Viper1.jpg", false, Kind::Jpeg, 640, 400},        {"BG1.jpg", false, Kind::Jpeg, 640, 400},
    {"BG2.jpg", false, Kind::Jpeg, 640, 400},           {"BG3.jpg", false, Kind::Jpeg, 640, 400},
    {"GameOverHS.jpg", false, Kind::Jpeg, 640, 400},    {"GameOver.jpg", false, Kind::Jpeg, 640, 400},
    {"ViperImages.bmp", true, Kind::Bmp24, 256, 32},    {"ZorvanImages.bmp", true, Kind::Bmp24, 256, 32},
    {"ExplodeImages.bmp", true, Kind::Bmp24, 1216, 96}, {"MineImages.bmp", true, Kind::Bmp24, 800, 20},
    {"HUD_Design.bmp", true, Kind::Bmp24, 640, 60},     {"Icon.bmp", true, Kind::Bmp32, 32, 32},
    {"zorvan-attack.png", true, Kind::Png, 32, 32},     {"zorvan-attack-64.png", true, Kind::Png, 64, 64},
    {"zorvan-attack-16.png", true, Kind::Png, 16, 16},  {"zorvan-attack-48.png", true, Kind::Png, 48, 48},
    {"zorvan-attack-128.png", true, Kind::Png, 128, 128}, {"zorvan-attack-256.png", true, Kind::Png, 256, 256},
    // The sharper copies of every picture the play area stretches, in that picture's format.
    {"ZorvanAttack@2x.bmp", false, Kind::Bmp24, 1280, 800},  {"ZorvanAttack@3x.bmp", false, Kind::Bmp24, 1920, 1200},
    {"Mission@2x.Bmp", false, Kind::Bmp24, 1280, 800},       {"Mission@3x.Bmp", false, Kind::Bmp24, 1920, 1200},
    {"Viper3@2x.jpg", false, Kind::Jpeg, 1280, 800},         {"Viper3@3x.jpg", false, Kind::Jpeg, 1920, 1200},
    {"Viper2@2x.jpg", false, Kind::Jpeg, 1280, 800},         {"Viper2@3x.jpg", false, Kind::Jpeg, 1920, 1200},
    {"Viper1@2x.jpg", false, Kind::Jpeg, 1280, 800},         {"Viper1@3x.jpg", false, Kind::Jpeg, 1920, 1200},
    {"BG1@2x.jpg", false, Kind::Jpeg, 1280, 800},            {"BG1@3x.jpg", false, Kind::Jpeg, 1920, 1200},
    {"BG2@2x.jpg", false, Kind::Jpeg, 1280, 800},            {"BG2@3x.jpg", false, Kind::Jpeg, 1920, 1200},
    {"BG3@2x.jpg", false, Kind::Jpeg, 1280, 800},            {"BG3@3x.jpg", false, Kind::Jpeg, 1920, 1200},
    {"GameOverHS@2x.jpg", false, Kind::Jpeg, 1280, 800},     {"GameOverHS@3x.jpg", false, Kind::Jpeg, 1920, 1200},
    {"GameOver@2x.jpg", false, Kind::Jpeg, 1280, 800},       {"GameOver@3x.jpg", false, Kind::Jpeg, 1920, 1200},
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter,
// where it would otherwise dump the struct's bytes.
void PrintTo(const Expected& e, std::ostream* os) { *os << e.name; }

// Reads a little-endian field: bytes 80 02 00 00 (hex) give 640. Each byte is widened before its
// shift, as a top byte of 0x80 or more would not fit a signed int shifted by 24. The caller makes
// sure that at + 3 is inside the file.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
unsigned le16(const std::vector<unsigned char>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Walks the marker segments up to the start of scan and returns the start-of-frame marker.
int frame_marker(const std::vector<unsigned char>& b) {
  // Starts after the two-byte start-of-image marker, which has no length field.
  std::size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    const unsigned char m = b[i + 1];
    // C0 to CF are start-of-frame markers except C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic coding conditions).
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
    // Entropy-coded data follows the scan header and cannot be walked as segments, so a frame
    // header not met by now counts as absent.
    if (m == 0xDA) return -1;
    // The length is big-endian and counts its own two bytes but not the marker's: a segment with
    // length 00 10 (hex) moves i on by 2 + 16 = 18.
    i += 2 + (std::size_t(b[i + 2]) << 8 | b[i + 3]);
  }
  return -1;
}

class ArtFile : public ::testing::TestWithParam<Expected> {};

TEST_P(ArtFile, HasItsFormatAndSize) {
  const Expected& e = GetParam();
  const std::string path = e.in_data_dir ? data_file(e.name) : game_file(e.name);
  const std::vector<unsigned char> b = bytes(path);
  // The header reads below are unchecked and reach byte 33, so a shorter file must end the test
  // here.
  ASSERT_GE(b.size(), 64u) << path;
  switch (e.kind) {
    case Kind::Bmp24:
    case Kind::Bmp32:
      ASSERT_EQ(b[0], 'B');
      ASSERT_EQ(b[1], 'M');
      EXPECT_EQ(le32(b, 2), b.size()) << "file size field";
      EXPECT_EQ(le32(b, 14), 40u) << "BITMAPINFOHEADER";
      EXPECT_EQ(le32(b, 18), std::uint32_t(e.w));
      EXPECT_EQ(le32(b, 22), std::uint32_t(e.h)) << "positive height: bottom-up rows";
      EXPECT_EQ(le16(b, 26), 1u) << "planes";
      EXPECT_EQ(le16(b, 28), e.kind == Kind::Bmp24 ? 24u : 32u) << "bits per pixel";
      EXPECT_EQ(le32(b, 30), 0u) << "uncompressed";
      // Pixel data offset plus all rows must give the whole file. Rows are padded to a multiple of
      // 4 bytes: at 24 bits a width of 256 takes 768 bytes and needs no padding, while a width of
      // 5 would take 15 and be rounded up to 16.
      EXPECT_EQ(le32(b, 10) + ((std::size_t(e.w) * le16(b, 28) / 8 + 3) & ~std::size_t(3)) * e.h, b.size());
      break;
    case Kind::Jpeg:
      ASSERT_EQ(b[0], 0xFF);
      ASSERT_EQ(b[1], 0xD8);
      EXPECT_EQ(frame_marker(b), 0xC0) << "baseline, not progressive";
      break;
    case Kind::Png:
      ASSERT_EQ(b[0], 0x89);
      ASSERT_EQ(std::string(b.begin() + 1, b.begin() + 4), "PNG");
      break;
  }
  // Decoding the whole picture shows that more than its header is readable, and for JPEG and PNG
  // it is the only check of the size.
  const Picture p = load(path);
  EXPECT_EQ(p.w, e.w);
  EXPECT_EQ(p.h, e.h);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ArtFile, ::testing::ValuesIn(kFiles), [](const auto& instance) {
  std::string n = instance.param.name;
  std::replace_if(
      n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return n;
});

}  // namespace
}  // namespace za_art_test
