// Tests of the clip reader: the shipped Mine_Black.avi, each pixel format, the container
// shapes AVI writers produce, and broken or lying files that must end in a clear ClipError.
#include "scene/clip_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "avi_builder.h"

namespace {

using clip_test::Bytes;
using clip_test::TestClip;
using scene::Clip;
using scene::ClipError;

// Decoded pixels are 0xAARRGGBB, so this is opaque black. It doubles as the mask that gives a
// plain 0xRRGGBB value its alpha byte.
constexpr std::uint32_t kBlack = 0xFF000000;

// A file that cannot be opened yields an empty vector here, not an error. The failure then
// surfaces in read(), which rejects empty input with a ClipError.
Bytes load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators hand over raw bytes; formatted extraction would skip the bytes that
  // look like whitespace.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Clip read(const Bytes& b) { return scene::read_clip(b); }

// Little-endian, as RIFF stores its numbers: bytes 44 33 22 11 give 0x11223344. An offset past the
// end throws std::out_of_range from at(), which fails the calling test.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16 |
         std::uint32_t(b.at(at + 3)) << 24;
}

// The ClipError message, or "" if the clip read; any other exception fails the test.
std::string error_of(const Bytes& b) {
  try {
    read(b);
  } catch (const ClipError& e) {
    return e.what();
  }
  // An empty result means the clip was accepted. shown_plainly() refuses an empty message, so a
  // damaged clip that reads without complaint fails its test as well.
  return "";
}

// ---- The shipped clip ----------------------------------------------------------------

class GeneratedClip : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the file is read and decoded a single time. The tests share
  // the result and must leave it unchanged, or they would depend on the order they run in.
  static void SetUpTestSuite() {
    bytes_ = load(std::filesystem::path(ZA_GAME_DIR) / "Mine_Black.avi");
    clip_ = read(bytes_);
  }
  static Bytes bytes_;
  static Clip clip_;
};
Bytes GeneratedClip::bytes_;
Clip GeneratedClip::clip_;

// Sum of channel differences between two frames.
long difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  long d = 0;
  // The length comes from a alone, so b must hold at least as many pixels.
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Shifts 0, 8 and 16 pick blue, green and red; alpha is left out. Each channel becomes a
    // signed long before the subtraction, because an unsigned difference would wrap: 0x10 against
    // 0x12 has to count as 2.
    for (int shift : {0, 8, 16}) d += std::labs(long((a[i] >> shift) & 0xFF) - long((b[i] >> shift) & 0xFF));
  }
  return d;
}

TEST_F(GeneratedClip, IsAtLeast40FramesOf32x32At15To25FramesPerSecond) {
  EXPECT_EQ(clip_.width, 32);
  EXPECT_EQ(clip_.height, 32);
  EXPECT_GE(clip_.frames.size(), 40u);
  // The interval runs opposite to the rate: 25 frames a second is 40000 microseconds, and 15 is
  // 66666.7, rounded up here so that a clip at exactly 15 still passes.
  EXPECT_GE(clip_.microseconds_per_frame, 40000u);
  EXPECT_LE(clip_.microseconds_per_frame, 66667u);
}

TEST_F(GeneratedClip, ShowsALitMineOnPureBlack) {
  for (std::size_t f = 0; f < clip_.frames.size(); ++f) {
    const auto& px = clip_.frames[f];
    // One index walks all four edges at once. Rows are 32 pixels long and stored top first, so the
    // bottom row starts at 31 * 32 = 992 and the right column is i * 32 + 31.
    for (int i = 0; i < 32; ++i) {  // the whole border, corners included
      ASSERT_EQ(px[std::size_t(i)], kBlack) << "frame " << f << " top row x=" << i;
      ASSERT_EQ(px[std::size_t(31 * 32 + i)], kBlack) << "frame " << f << " bottom row x=" << i;
      ASSERT_EQ(px[std::size_t(i * 32)], kBlack) << "frame " << f << " left column y=" << i;
      ASSERT_EQ(px[std::size_t(i * 32 + 31)], kBlack) << "frame " << f << " right column y=" << i;
    }
    // Pixel (16, 16), just right of and below the exact middle of an even-sized frame. Its red
    // channel must exceed 128 in every frame, so a lamp that goes dark at any moment fails.
    const std::uint32_t centre = px[16 * 32 + 16];
    EXPECT_GT((centre >> 16) & 0xFF, 0x80u) << "frame " << f << ": the lamp should glow red";
  }
}

TEST_F(GeneratedClip, First40FramesLoopWithoutAJump) {
  ASSERT_GE(clip_.frames.size(), 40u);
  // The largest change between neighbouring frames becomes the yardstick for the wrap, so the test
  // needs no fixed limit tied to how the mine is drawn.
  long largest_step = 0;
  for (std::size_t f = 1; f < 40; ++f) {
    const long step = difference(clip_.frames[f - 1], clip_.frames[f]);
    // The message counts frames from one: indices f - 1 and f are frames f and f + 1.
    EXPECT_GT(step, 0) << "frames " << f << " and " << f + 1 << " are identical";
    largest_step = std::max(largest_step, step);
  }
  // The step from the last frame back to the first may be at most half as large again as the
  // largest ordinary step. Multiplying before dividing keeps the integer arithmetic from rounding
  // the factor down to 1.
  EXPECT_LE(difference(clip_.frames[39], clip_.frames[0]), largest_step * 3 / 2);
}

TEST_F(GeneratedClip, IndexPointsAtEveryFrameChunk) {
  const std::size_t movi = clip_test::find_id(bytes_, "movi");
  // The search starts at movi because the index follows the frame data.
  const std::size_t idx1 = clip_test::find_id(bytes_, "idx1", movi);
  // The chunk size sits 4 bytes after the fourcc, and an index entry takes 16 bytes: id, flags,
  // offset and size, 4 bytes each.
  const std::uint32_t entries = u32_at(bytes_, idx1 + 4) / 16;
  ASSERT_EQ(entries, clip_.frames.size());
  for (std::uint32_t i = 0; i < entries; ++i) {
    // The first entry starts after the 8-byte chunk header, so entry 2 begins at idx1 + 40.
    const std::size_t e = idx1 + 8 + 16 * std::size_t(i);
    // Offsets count from the 'movi' fourcc, not from the start of the file. A frame chunk directly
    // behind that fourcc therefore has offset 4.
    const std::size_t chunk = movi + u32_at(bytes_, e + 8);
    // Stops the test before a wild offset is used to form iterators into the file.
    ASSERT_LT(chunk + 8, bytes_.size());
    EXPECT_EQ(std::string(bytes_.begin() + long(chunk), bytes_.begin() + long(chunk) + 4), "00db") << i;
    // The size in the index must equal the one in the chunk's own header, or a player that seeks
    // by the index would read a different length from one that walks the chunks.
    EXPECT_EQ(u32_at(bytes_, chunk + 4), u32_at(bytes_, e + 12)) << i;
  }
}

TEST_F(GeneratedClip, IsTheSameBytesEveryBuild) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("za_clip_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The command goes through a shell, and the quotes keep a path with spaces together as one
  // argument.
  const std::string command = std::string("'") + ZA_MAKE_CLIP + "' '" + dir.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Bytes again = load(dir / "Mine_Black.avi");
  // The bytes are already in memory, so the directory can go before the comparison and a mismatch
  // leaves nothing behind.
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(again == bytes_);
}

// ---- Pixel formats -------------------------------------------------------------------

TestClip rgb24_clip(bool top_down) {
  // Both rows are padded, so a frame is 24 bytes. The reader needs just 21 of them, 12 + 9, since
  // the last row's padding may be missing; the message for a short frame in kBadClips depends on
  // that figure.
  TestClip c;
  c.width = 3;  // 9 bytes a row, padded to 12
  // The sign of the height tells the reader the row order, so it has to agree with the flag passed
  // to rgb24_frame() below.
  c.height = top_down ? -2 : 2;
  // The six colours all differ, and so do the bytes within each, so swapped rows, columns or
  // channels cannot go unnoticed.
  c.frames = {clip_test::rgb24_frame(3, 2, {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203}, top_down),
              clip_test::rgb24_frame(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x808080}, top_down)};
  return c;
}

// Written as 0xRRGGBB, in index order. The message for a colour index past the palette names four
// colours, so a change in length has to be carried over there.
const std::vector<std::uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

std::vector<std::uint32_t> opaque(std::vector<std::uint32_t> rgb) {
  for (auto& p : rgb) p |= kBlack;
  return rgb;
}

// Turns palette indices, top row first, into the pixels expected from the reader. Indices are not
// checked and must stay below 4.
std::vector<std::uint32_t> colours(const Bytes& indices) {
  std::vector<std::uint32_t> out;
  for (auto i : indices) out.push_back(kPalette[i] | kBlack);
  return out;
}

TEST(ClipFormats, Rgb24ReadsTopRowFirstWhicheverWayRowsAreStored) {
  for (bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    // build() needs no using-declaration: its argument is a clip_test type, so argument-dependent
    // lookup finds it.
    const Clip clip = read(build(rgb24_clip(top_down)));
    EXPECT_EQ(clip.width, 3);
    EXPECT_EQ(clip.height, 2);
    EXPECT_EQ(clip.microseconds_per_frame, 50000u);
    ASSERT_EQ(clip.frames.size(), 2u);
    EXPECT_EQ(clip.frames[0], opaque({0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203}));
    EXPECT_EQ(clip.frames[1], opaque({0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x808080}));
  }
}

TEST(ClipFormats, Indexed8MapsThroughThePalette) {
  const Bytes indices = {0, 1, 2, 3, 1, 3, 3, 2, 1, 0};  // 5 x 2, rows padded to 8 bytes
  for (bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    TestClip c;
    c.width = 5;
    c.height = top_down ? -2 : 2;
    c.bits = 8;
    c.palette = kPalette;
    c.frames = {clip_test::indexed8_frame(5, 2, indices, top_down)};
    const Clip clip = read(build(c));
    ASSERT_EQ(clip.frames.size(), 1u);
    EXPECT_EQ(clip.frames[0], colours(indices));
  }
}

// A 4 x 3 picture, small enough to trace by hand. The height stays positive because RLE8 rows run
// from the bottom up, and the error cases below count on these dimensions.
TestClip rle8_clip(std::vector<Bytes> frames) {
  TestClip c;
  c.width = 4;
  c.height = 3;
  c.bits = 8;
  c.compression = 1;
  c.palette = kPalette;
  c.frames = std::move(frames);
  return c;
}

TEST(ClipFormats, Rle8DecodesRunsLiteralsDeltasAndBuildsOnThePreviousFrame) {
  // A pair (n, v) with n above 0 paints n pixels of colour v. After a 0 comes an escape: 0 ends
  // the row, 1 ends the bitmap, 2 moves by the next two bytes, and 3 or more starts that many
  // literal indices, padded to an even length.
  const Clip clip = read(build(rle8_clip({
      // bottom row: a run; middle: an odd literal (padded) and a run; top: two runs
      {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 1, 0, 0, 2, 3, 2, 2, 0, 1},
      // a delta to the middle row's second pixel, one pixel there, end of bitmap
      {0, 2, 1, 1, 1, 0, 0, 1},
      // no end-of-bitmap marker: the data simply ends
      {2, 2},
  })));
  ASSERT_EQ(clip.frames.size(), 3u);
  // Listed top row first, the reverse of the coded order: 4,1 paints the bottom row 1 1 1 1; the
  // literal 2 3 2 and the run 1,1 make the middle row 2 3 2 1; 2,3 and 2,2 make the top row 3 3 2
  // 2.
  EXPECT_EQ(clip.frames[0], colours({3, 3, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1}));
  // The delta goes one right and one up from the bottom left corner, so a single pixel changes,
  // from 3 to 0. The rest must come from the frame before.
  EXPECT_EQ(clip.frames[1], colours({3, 3, 2, 2, 2, 0, 2, 1, 1, 1, 1, 1}));
  // The run 2,2 covers the first two pixels of the bottom row. The 0 painted in the second frame
  // has to survive, which shows that changes accumulate.
  EXPECT_EQ(clip.frames[2], colours({3, 3, 2, 2, 2, 0, 2, 1, 2, 2, 1, 1}));
}

// ---- Container shapes ----------------------------------------------------------------

TEST(ClipContainer, RecListsJunkDcChunksAndMissingIndexReadLikeAPlainClip) {
  const Clip plain = read(build(rgb24_clip(false)));
  // These variations leave the pictures alone, so each must decode to the plain clip's frames. A
  // frame count of 0 in avih has to be taken as unknown, not as a contradiction of movi.
  const std::vector<std::pair<const char*, std::function<void(TestClip&)>>> shapes = {
      {"rec lists", [](TestClip& c) { c.rec_lists = true; }},
      {"JUNK everywhere", [](TestClip& c) { c.junk = true; }},
      {"rec lists and JUNK", [](TestClip& c) { c.rec_lists = c.junk = true; }},
      {"00dc chunks", [](TestClip& c) { c.frame_id = "00dc"; }},
      {"no idx1", [](TestClip& c) { c.index = false; }},
      {"avih frame count 0", [](TestClip& c) { c.avih_frames = 0; }},
  };
  for (const auto& [name, change] : shapes) {
    SCOPED_TRACE(name);
    // A fresh clip for each shape, so one change does not carry over into the next.
    TestClip c = rgb24_clip(false);
    change(c);
    const Clip clip = read(build(c));
    EXPECT_EQ(clip.frames, plain.frames);
  }
}

TEST(ClipContainer, OddSizedFramesAreFollowedByAPadByte) {
  TestClip c;  // 1 x 1 at 8 bits: a one-byte frame, its row padding left off
  c.width = c.height = 1;
  c.bits = 8;
  c.palette = kPalette;
  // Each body is one byte, so each chunk ends in a pad byte. A reader that forgot it would look
  // for the next chunk header one byte too early; three frames in a row show that it stays in
  // step.
  c.frames = {{2}, {3}, {1}};
  const Clip clip = read(build(c));
  ASSERT_EQ(clip.frames.size(), 3u);
  EXPECT_EQ(clip.frames[0], colours({2}));
  EXPECT_EQ(clip.frames[1], colours({3}));
  EXPECT_EQ(clip.frames[2], colours({1}));
}

TEST(ClipContainer, AnEmptyChunkRepeatsThePreviousFrame) {
  TestClip c = rgb24_clip(false);
  // The order becomes first, empty, second. The frame count in avih follows by itself, because
  // build() takes it from the list.
  c.frames.insert(c.frames.begin() + 1, Bytes{});
  const Clip clip = read(build(c));
  ASSERT_EQ(clip.frames.size(), 3u);
  EXPECT_EQ(clip.frames[1], clip.frames[0]);
  // Guards the check above: had the two original frames been equal, a repeat would prove nothing.
  EXPECT_NE(clip.frames[2], clip.frames[0]);
}

TEST(ClipContainer, FrameIntervalFallsBackToTheStreamRate) {
  struct Case {
    std::uint32_t rate, scale, us;
  };
  // The interval is 1000000 * scale / rate, rounded down: 15/1 gives 66666.67 and so 66666, and
  // 30000/1001 gives 33366.67 and so 33366.
  for (const Case& k : {Case{15, 1, 66666}, Case{30000, 1001, 33366}, Case{20, 1, 50000}}) {
    TestClip c = rgb24_clip(false);
    // An interval of 0 in avih is what sends the reader to the stream's rate and scale.
    c.us_per_frame = 0;
    c.rate = k.rate;
    c.scale = k.scale;
    EXPECT_EQ(read(build(c)).microseconds_per_frame, k.us) << k.rate << "/" << k.scale;
  }
}

// ---- Broken and lying files ----------------------------------------------------------

TestClip indexed8_clip() {
  TestClip c;
  c.width = c.height = 2;
  c.bits = 8;
  c.palette = kPalette;
  c.frames = {clip_test::indexed8_frame(2, 2, {0, 1, 2, 3}), clip_test::indexed8_frame(2, 2, {3, 2, 1, 0})};
  return c;
}

// Changes the description before the file is written, so chunk sizes and the index still fit the
// result. poked() and renamed() instead alter finished bytes, which is how a size field can be
// made to lie.
Bytes built(std::function<void(TestClip&)> change, TestClip c = rgb24_clip(false)) {
  change(c);
  return build(c);
}

// Overwrites a 32-bit field at a fixed distance from the first occurrence of a fourcc.
Bytes poked(Bytes b, std::string_view code, std::ptrdiff_t offset, std::uint32_t value, std::size_t nth = 0) {
  // nth counts from 0, so 1 with "00db" reaches the second frame's chunk.
  std::size_t at = clip_test::find_id(b, code);
  while (nth-- > 0) at = clip_test::find_id(b, code, at + 4);
  // The offset may be negative: a list's size stands just before its type, so -4 from "movi" hits
  // the size of that list. Offset 0 overwrites the fourcc itself, lowest byte first, so 0x64005389
  // is stored as 89 53 00 64.
  clip_test::put32(b, std::size_t(std::ptrdiff_t(at) + offset), value);
  return b;
}

// Both names must be four characters long, so that no byte moves and the sizes and offsets around
// them stay true.
Bytes renamed(Bytes b, std::string_view from, std::string_view to) {
  const std::size_t at = clip_test::find_id(b, from);
  std::copy(to.begin(), to.end(), b.begin() + long(at));
  return b;
}

// strf fields sit 8 bytes after its fourcc: biHeight at +8, biSize at +0, ...
constexpr std::ptrdiff_t kStrf = 8;

// The clip is made when the test asks for it, not when the table is set up. The message is a
// fragment that must occur in the reader's text, not the whole of it.
struct BadClip {
  const char* name;
  std::function<Bytes()> make;
  const char* message;
};

// Several messages quote the fixtures' dimensions, so "5000 x 2" holds as long as rgb24_clip() is
// 2 rows high. The RLE8 rows rest on a width of 4: a literal of 3 followed by a run of 2 needs 5
// pixels, and the run is what gets blamed.
const std::vector<BadClip> kBadClips = {
    {"too short for a header", [] { return Bytes{'R', 'I', 'F', 'F', 0}; }, "not an AVI file"},
    {"not RIFF", [] { return renamed(build(rgb24_clip(false)), "RIFF", "RIFX"); }, "no RIFF header"},
    {"RIFF of another form", [] { return renamed(build(rgb24_clip(false)), "AVI ", "WAVE"); }, "RIFF form 'WAVE'"},
    {"stray bytes for a header", [] { return poked(build(rgb24_clip(false)), "RIFF", 0, 0x64005389); },
     "no RIFF header, found bytes 89 53 00 64"},
    {"a stream type of stray bytes", [] { return poked(build(rgb24_clip(false)), "vids", 0, 0x7F0A0D80); },
     "unsupported stream type bytes 80 0D 0A 7F"},
    {"RIFF size below its form type", [] { return poked(build(rgb24_clip(false)), "RIFF", 4, 2); },
     "RIFF chunk too short"},
    {"XVID compression", [] { return built([](TestClip& c) { c.compression = 0x44495658; }); },
     "unsupported compression 'XVID'"},
    {"16-bit pixels", [] { return built([](TestClip& c) { c.bits = 16; }); }, "unsupported bit depth 16"},
    {"RLE8 at 24 bits", [] { return built([](TestClip& c) { c.compression = 1; }); }, "RLE8 frames need 8 bits"},
    {"top-down RLE8", [] { return built([](TestClip& c) { c.height = -3; }, rle8_clip({{0, 1}})); },
     "RLE8 frames cannot be top-down"},
    {"audio stream", [] { return built([](TestClip& c) { c.extra_streams = {"auds"}; }); },
     "audio streams are not supported"},
    {"audio stream first", [] { return built([](TestClip& c) { c.stream_type = "auds"; }); },
     "audio streams are not supported"},
    {"text stream", [] { return built([](TestClip& c) { c.extra_streams = {"txts"}; }); },
     "unsupported stream type 'txts'"},
    {"two video streams", [] { return built([](TestClip& c) { c.extra_streams = {"vids"}; }); },
     "more than one video stream"},
    {"missing avih", [] { return renamed(build(rgb24_clip(false)), "avih", "avix"); }, "missing avih"},
    {"missing strf", [] { return renamed(build(rgb24_clip(false)), "strf", "strx"); }, "without a strf"},
    {"missing movi", [] { return renamed(build(rgb24_clip(false)), "movi", "movx"); }, "missing movi"},
    {"huge width", [] { return poked(build(rgb24_clip(false)), "strf", kStrf + 4, 5000); },
     "frame size 5000 x 2 is larger than 1024 x 1024"},
    {"huge height", [] { return poked(build(rgb24_clip(false)), "strf", kStrf + 8, 0x7FFFFFFF); },
     "is larger than 1024 x 1024"},
    {"most negative height", [] { return poked(build(rgb24_clip(false)), "strf", kStrf + 8, 0x80000000); },
     "is larger than 1024 x 1024"},
    {"zero width", [] { return poked(build(rgb24_clip(false)), "strf", kStrf + 4, 0); }, "bad frame size 0 x 2"},
    {"negative width", [] { return poked(build(rgb24_clip(false)), "strf", kStrf + 4, 0xFFFFFFFE); },
     "bad frame size -2 x 2"},
    {"bitmap header size past strf", [] { return poked(build(rgb24_clip(false)), "strf", kStrf, 4000); },
     "bitmap header size 4000"},
    {"palette count past 256", [] { return built([](TestClip& c) { c.colours_used = 100000; }, indexed8_clip()); },
     "palette of 100000 colours is more than 256"},
    {"palette count past strf", [] { return built([](TestClip& c) { c.colours_used = 200; }, indexed8_clip()); },
     "palette of 200 colours runs past the end of strf"},
    {"colour index past the palette",
     [] { return built([](TestClip& c) { c.frames[1] = clip_test::indexed8_frame(2, 2, {0, 1, 7, 0}); }, indexed8_clip()); },
     "frame 2: colour index 7 is outside the palette of 4 colours"},
    {"frame chunk size past movi", [] { return poked(build(rgb24_clip(false)), "00db", 4, 0x7FFFFFF0, 1); },
     "truncated '00db' chunk in movi"},
    {"movi size past the file", [] { return poked(build(rgb24_clip(false)), "movi", -4, 0xFFFFFFF0); },
     "truncated 'movi' list in RIFF"},
    {"strh size past strl", [] { return poked(build(rgb24_clip(false)), "strh", 4, 5000); },
     "truncated 'strh' chunk in strl"},
    {"frame shorter than its picture", [] { return built([](TestClip& c) { c.frames[0].resize(13); }); },
     "frame 1 is 13 bytes, needs 21"},
    {"avih frame count huge", [] { return built([](TestClip& c) { c.avih_frames = 0xFFFFFFFF; }); },
     "avih claims 4294967295 frames, more than 10000"},
    {"avih frame count above movi", [] { return built([](TestClip& c) { c.avih_frames = 3; }); },
     "avih claims 3 frames, movi holds 2"},
    {"over 10000 frames",
     [] {
       TestClip c = indexed8_clip();
       c.width = c.height = 1;
       c.frames = {{1}};
       // One frame above the limit of 10000.
       c.frames.resize(10001);  // the rest empty, each repeating the first
       c.avih_frames = 0;       // so only the count in movi gives it away
       return build(c);
     },
     "more than 10000 frames"},
    {"decoded frames over 64 MiB",  // 17 frames of 1024 x 1024, each just an end-of-bitmap code
     [] {
       // At 4 bytes a pixel a frame takes 4 MiB, so 17 need 68 MiB, while 16 would come to exactly
       // 64. The coded frames are two bytes each, so the file's own size gives no hint of it.
       TestClip c = rle8_clip(std::vector<Bytes>(17, Bytes{0, 1}));
       c.width = c.height = 1024;
       return build(c);
     },
     "17 frames of 1024 x 1024 decode to more than 64 MiB"},
    {"frame rate of 0", [] { return built([](TestClip& c) { c.us_per_frame = c.rate = 0; }); }, "frame rate of 0"},
    {"frame scale of 0", [] { return built([](TestClip& c) { c.us_per_frame = c.scale = 0; }); }, "frame rate of 0"},
    {"no frames", [] { return built([](TestClip& c) { c.frames.clear(); }); }, "the clip has no frames"},
    {"first frame empty", [] { return built([](TestClip& c) { c.frames[0].clear(); }); }, "the first frame is empty"},
    {"palette change", [] { return built([](TestClip& c) { c.frame_id = "00pc"; }, indexed8_clip()); },
     "palette changes are not supported"},
    {"RLE8 run past the row", [] { return build(rle8_clip({{5, 1, 0, 1}})); }, "frame 1: RLE8 run past the end of the row"},
    {"RLE8 run past the row after a literal", [] { return build(rle8_clip({{0, 3, 1, 2, 3, 0, 2, 1}})); },
     "RLE8 run past the end of the row"},
    {"RLE8 literal past the row", [] { return build(rle8_clip({{0, 5, 1, 1, 1, 1, 1, 0}})); },
     "RLE8 literal run past the end of the row"},
    {"RLE8 delta past the picture", [] { return build(rle8_clip({{0, 2, 5, 0, 0, 1}})); },
     "RLE8 delta moves past the picture"},
    {"RLE8 delta below the last row", [] { return build(rle8_clip({{0, 2, 0, 3, 1, 1}})); },
     "RLE8 delta moves past the picture"},
    {"RLE8 rows past the last", [] { return build(rle8_clip({{0, 0, 0, 0, 0, 0, 1, 1}})); },
     "RLE8 data past the last row"},
    {"RLE8 literal past the data", [] { return build(rle8_clip({{0, 4, 1, 2}})); }, "truncated RLE8 literal run"},
    {"RLE8 delta cut short", [] { return build(rle8_clip({{0, 2, 1}})); }, "truncated RLE8 delta"},
    {"RLE8 code cut short", [] { return build(rle8_clip({{2, 1, 3}})); }, "truncated RLE8 data"},
};

// A message fit for a message box: something to say, and no byte of the file that is not
// printable text.
bool shown_plainly(const std::string& message) {
  // Accepts 0x20 to 0x7E, which also rules out line breaks. A byte of 0x80 or more fails whether
  // char is signed, where it is negative, or unsigned, where it is too large.
  return !message.empty() && std::all_of(message.begin(), message.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

TEST(ClipErrors, EachBrokenClipFailsWithAClearMessage) {
  for (const BadClip& bad : kBadClips) {
    // An exception other than ClipError passes through error_of() and fails the test, so a stray
    // library error does not count as a clear refusal.
    const std::string message = error_of(bad.make());
    EXPECT_TRUE(shown_plainly(message)) << bad.name << ": " << message;
    EXPECT_NE(message.find(bad.message), std::string::npos)
        << bad.name << ": expected \"" << bad.message << "\", got \"" << message << "\"";
  }
}

// A clip with every kind of chunk, cut at each length: all must fail cleanly.
Bytes full_clip() {
  TestClip c = indexed8_clip();
  // The index is on by default, so idx1 is the last chunk and even the longest cuts fall inside
  // something the reader has to notice.
  c.junk = c.rec_lists = true;
  return build(c);
}

TEST(ClipErrors, EveryTruncationFails) {
  const Bytes whole = full_clip();
  // Shows that the uncut clip reads, so the failures below come from the cutting and not from the
  // clip.
  ASSERT_NO_THROW(read(whole));
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string message = error_of(Bytes(whole.begin(), whole.begin() + long(cut)));
    EXPECT_TRUE(shown_plainly(message)) << "cut at " << cut << " of " << whole.size() << ": " << message;
  }
}

TEST(ClipErrors, ATruncationNamesWhatWasCut) {
  const Bytes whole = full_clip();
  const std::size_t movi = clip_test::find_id(whole, "movi");
  const std::size_t idx1 = clip_test::find_id(whole, "idx1");
  // The cuts sit on either side of structural borders. 12 bytes hold the whole RIFF header and
  // form type, so just the claimed size is wrong; 16 and idx1 + 6 end inside an 8-byte chunk
  // header; a cut at idx1 falls between two chunks, where again the RIFF size alone gives it away.
  // The cut inside strf is reported as hdrl, because the outer list is found too short before its
  // contents are read.
  const struct {
    std::size_t cut;
    const char* message;
  } cuts[] = {
      {0, "not an AVI file (only 0 bytes)"},
      {11, "not an AVI file"},
      {12, "truncated file"},
      {16, "truncated chunk header in RIFF"},
      {clip_test::find_id(whole, "strf") + 20, "truncated 'hdrl' list in RIFF"},
      {movi + 30, "truncated 'movi' list in RIFF"},
      {idx1 - 2, "truncated 'movi' list in RIFF"},
      {idx1, "truncated file"},
      {idx1 + 6, "truncated chunk header in RIFF"},
      {idx1 + 20, "truncated 'idx1' chunk in RIFF"},
      {whole.size() - 1, "truncated 'idx1' chunk in RIFF"},
  };
  for (const auto& k : cuts) {
    const std::string message = error_of(Bytes(whole.begin(), whole.begin() + long(k.cut)));
    EXPECT_NE(message.find(k.message), std::string::npos)
        << "cut at " << k.cut << ": expected \"" << k.message << "\", got \"" << message << "\"";
  }
}

}  // namespace
