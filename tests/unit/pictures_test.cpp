// Picture files: found with letter case ignored, the format taken from the extension, and
// every way a file can be bad refused with a message that names it.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"
#include "scene/frame_strip.h"
#include "scene/file_lookup.h"
#include "scene/picture.h"

namespace {

namespace fs = std::filesystem;

// Each instance owns one directory. The process id keeps parallel test processes apart and the
// counter keeps instances within a process apart; the destructor deletes the directory with
// everything in it.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("za-pictures-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
  // Binary mode keeps every byte as given, and an empty vector still creates the file, with length
  // zero.
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void copy(const std::string& from, const std::string& to) const { fs::copy_file(za_test::game_dir() / from, path / to); }
  static inline int counter = 0;
};

// Builds only the 54 header bytes, with no pixels after them. Width and height go in low byte
// first, so 100000 (0x186A0) becomes A0 86 01 00. The cast to unsigned keeps a negative height's
// two's-complement bytes: -9000 becomes D8 DC FF FF.
std::vector<std::uint8_t> bmp_header(std::int32_t w, std::int32_t h) {
  std::vector<std::uint8_t> b(54, 0);
  b[0] = 'B', b[1] = 'M';
  b[14] = 40;
  for (int i = 0; i < 4; ++i) {
    b[static_cast<std::size_t>(18 + i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i));
    b[static_cast<std::size_t>(22 + i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(h) >> (8 * i));
  }
  b[26] = 1, b[28] = 24;
  return b;
}

// A name that is not found throws, so a failed lookup of either spelling ends the test before the
// sizes are compared.
TEST(Pictures, TheTitleIsFoundUnderBothSpellingsOfItsExtension) {
  const scene::Picture a = scene::load_picture(za_test::game_dir(), "ZorvanAttack.bmp");
  const scene::Picture b = scene::load_picture(za_test::game_dir(), "ZorvanAttack.Bmp");
  EXPECT_EQ(a.width(), 640);
  EXPECT_EQ(b.height(), 400);
}

TEST(Pictures, BadFilesAreRefusedWithTheirNameAndTheReason) {
  TempDir dir;
  dir.write("Empty.bmp", {});
  dir.write("Text.jpg", {'h', 'e', 'l', 'l', 'o'});
  dir.write("Huge.bmp", bmp_header(100000, 100000));
  // A negative height marks a bitmap stored top row first. These 90,000 pixels are fewer than the
  // 640 x 400 title has, so the height alone must get it refused.
  dir.write("Tall.bmp", bmp_header(10, -9000));
  // The header promises 64 x 64 pixels of 3 bytes, 12,288 bytes in all, and none follow.
  auto truncated = bmp_header(64, 64);
  dir.write("Truncated.bmp", truncated);
  dir.copy("BG1.jpg", "Swapped.bmp");  // a JPEG behind a bitmap's name
  dir.copy("BG1.jpg", "Picture.png");
  const auto whole = scene::read_whole_file(za_test::game_dir() / "BG1.jpg", 1u << 24);
  // The first half keeps the JPEG's opening bytes, so the file passes as a JPEG and has to be
  // refused later, for its missing end.
  dir.write("Cut.jpg", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"Missing.bmp", "no such file"}, Case{"Empty.bmp", "not a Windows bitmap"},
                        Case{"Text.jpg", "not a JPEG picture"}, Case{"Huge.bmp", "too large"}, Case{"Tall.bmp", "too large"},
                        Case{"Truncated.bmp", "cannot be decoded"}, Case{"Swapped.bmp", "not a Windows bitmap"},
                        Case{"Picture.png", "not a .bmp or .jpg"}, Case{"Cut.jpg", "cut short"}, Case{"../BG1.jpg", "no such file"}}) {
    try {
      scene::load_picture(dir.path, c.name);
      // This records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << c.name << " loaded";
    } catch (const scene::PictureError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string("\"") + c.name + "\""), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
}

TEST(Pictures, AStripIndexOutsideTheStripChangesNothing) {
  scene::SurfacePtr strip = scene::make_surface(64, 32);
  SDL_Rect second{32, 0, 32, 32};
  SDL_FillRect(strip.get(), &second, 0xFFFFFFFF);
  const scene::FrameStrip frames(scene::Picture(std::move(strip)), 32, 32, 2);
  scene::Picture bitmap;
  ASSERT_TRUE(frames.GetBitmap(1, bitmap));
  const std::uint64_t shown = bitmap.id();
  EXPECT_EQ(bitmap.width(), 32);
  // With two frames the valid indexes are 0 and 1, so 2 is the first one past the end. An
  // unchanged id shows that the picture already held was not replaced.
  for (const int k : {-1, 2, 100}) {
    EXPECT_FALSE(frames.GetBitmap(k, bitmap));
    EXPECT_EQ(bitmap.id(), shown);
  }
}

TEST(Pictures, EachFrameIsItsOwnPartOfTheStripAndOfItsCopyInAnyOrderAskedFor) {
  // Four frames of 8 x 4, each its own colour, with a copy drawn at twice the size.
  const std::uint32_t colours[] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  // Frame k starts at k * 8 * scale: at scale 2 the strip is 64 x 8 and frame 3 covers columns 48
  // to 63.
  auto strip_of = [&](int scale) {
    scene::SurfacePtr s = scene::make_surface(32 * scale, 4 * scale);
    for (int k = 0; k < 4; ++k) {
      const SDL_Rect frame{k * 8 * scale, 0, 8 * scale, 4 * scale};
      SDL_FillRect(s.get(), &frame, colours[k]);
    }
    return scene::Picture(std::move(s));
  };
  const scene::FrameStrip frames(strip_of(1).with_copy(2, strip_of(2)), 8, 4, 4);
  auto corner = [](const scene::Picture& p, int x, int y) {
    // The pitch counts bytes, so the row is found before the cast to 32-bit pixels.
    const auto* row = static_cast<const std::uint8_t*>(p.surface()->pixels) + y * p.surface()->pitch;
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  };
  std::uint64_t ids[4] = {};
  for (const int k : {2, 0, 3, 1, 2, 0, 3, 1}) {  // every frame twice, the second time after all are cut
    SCOPED_TRACE(k);
    scene::Picture frame;
    ASSERT_TRUE(frames.GetBitmap(k, frame));
    ASSERT_EQ(frame.width(), 8);
    ASSERT_EQ(frame.height(), 4);
    EXPECT_EQ(corner(frame, 0, 0), colours[k]);
    // Neighbouring frames differ in colour, so checking opposite corners catches a cut that is
    // shifted by even one column.
    EXPECT_EQ(corner(frame, 7, 3), colours[k]);
    const scene::Picture* copy = frame.copy_at(2);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->width(), 16);
    EXPECT_EQ(corner(*copy, 0, 0), colours[k]);
    EXPECT_EQ(corner(*copy, 15, 7), colours[k]);
    // Zero means not asked for yet: the first round records the id, and the second compares
    // against it.
    if (ids[k] == 0) ids[k] = frame.id();
    EXPECT_EQ(frame.id(), ids[k]) << "the same picture every time it is asked for";
  }
}

}  // namespace
