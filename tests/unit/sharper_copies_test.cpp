// Sharper copies of stretched pictures: which copy paints which size, what a missing or broken
// copy does, that copies are decoded on the picture worker and ahead with the next picture,
// and that stretching resamples instead of picking pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "scene/picture.h"
#include "scene/picture_prefetch.h"

namespace {

TEST(SharperCopies, TheCopyThatBestFitsTheStretchedSizeIsChosen) {
  struct Case {
    int to_w, to_h;
    std::vector<int> copies;
    int scale;
  };
  const Case cases[] = {
      {640, 400, {2, 3}, 1},     // its own size
      {600, 380, {2, 3}, 1},     // shrunk: the picture itself, averaged down
      {1280, 800, {2, 3}, 2},    // exactly twice
      {641, 400, {2, 3}, 2},     // a pixel wider is already enlarged
      {1400, 860, {2, 3}, 2},    // 2.19 times: the 2x copy, enlarged less than an eighth
      {1460, 880, {2, 3}, 3},    // 2.28 times: the 3x copy, shrunk a little
      {1920, 1140, {2, 3}, 3},   // a maximised window
      {1920, 1340, {2, 3}, 3},   // taller than three times: the largest there is
      {3840, 2100, {2, 3}, 3},   //
      {1280, 420, {2, 3}, 2},    // the larger of the two stretches decides
      {700, 1200, {2, 3}, 3},    //
      {1280, 800, {3}, 3},       // no 2x copy: the 3x one, shrunk
      {1920, 1200, {2}, 2},      // no 3x copy: the 2x one, enlarged
      {1920, 1200, {}, 1},       // no copies at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to_w) + " x " + std::to_string(c.to_h));
    EXPECT_EQ(scene::best_scale(640, 400, c.to_w, c.to_h, c.copies), c.scale);
  }
  EXPECT_EQ(scene::sharper_name("BG1.jpg", 2), "BG1@2x.jpg");
  EXPECT_EQ(scene::sharper_name("ZorvanAttack.Bmp", 3), "ZorvanAttack@3x.Bmp");
}

// A picture "Pic.bmp" of 64 x 40 and its copies at 2x and 3x, each its own colour, so what a
// stretched image paints from tells which file it came from.
struct Copies : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("za-sharper-" + std::to_string(::getpid()));
  static constexpr std::uint32_t kPlain = 0xFFFF0000, kTwice = 0xFF00FF00, kThrice = 0xFF0000FF;
  void SetUp() override {
    std::filesystem::create_directories(dir);
    write("Pic.bmp", 64, 40, kPlain);
    write("Pic@2x.bmp", 128, 80, kTwice);
    write("Pic@3x.BMP", 192, 120, kThrice);  // found with letter case ignored, as every picture is
    write("Next.bmp", 64, 40, kPlain);
    write("Next@2x.bmp", 128, 80, kTwice);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void write(const std::string& name, int w, int h, std::uint32_t colour) const {
    const scene::SurfacePtr s = scene::make_surface(w, h);
    SDL_FillRect(s.get(), nullptr, colour);
    ASSERT_EQ(SDL_SaveBMP(s.get(), (dir / name).c_str()), 0);
  }
  static std::uint32_t colour(const scene::Picture& p) { return *static_cast<const std::uint32_t*>(p.surface()->pixels); }
};

TEST_F(Copies, ACopyIsDecodedOnTheWorkerAndPaintedOnceItIsThere) {
  struct Case {
    int w, h;
    std::uint32_t from;
  };
  const Case cases[] = {{64, 40, kPlain}, {50, 30, kPlain}, {128, 80, kTwice}, {140, 86, kTwice}, {150, 94, kThrice},
                        {400, 300, kThrice}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    scene::PicturePrefetch pictures;
    const scene::Picture plain = pictures.load(dir, "pic.BMP");
    // Asking never waits for a decode: the first paint is from the picture itself, and the loop
    // is told to look again while the worker decodes the copy.
    EXPECT_EQ(colour(pictures.stretched(plain, c.w, c.h)), kPlain);
    EXPECT_EQ(pictures.look_again(1000).has_value(), c.from != kPlain);
    pictures.settle();
    const scene::Picture from = pictures.stretched(plain, c.w, c.h);
    EXPECT_EQ(colour(from), c.from);
    EXPECT_EQ(pictures.look_again(1000), std::nullopt);
    EXPECT_EQ(pictures.stretched(plain, c.w, c.h).id(), from.id()) << "the copy is decoded once";
  }
}

TEST_F(Copies, AMissingCopyIsNotUsedAndABrokenOneIsSkippedWithOneLine) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    int w, h;
    std::uint32_t from;
    const char* told;  // what stderr names, or "" for nothing
  };
  const Case cases[] = {
      {"3x missing", [&] { std::filesystem::remove(dir / "Pic@3x.BMP"); }, 400, 300, kTwice, ""},
      {"both missing", [&] { std::filesystem::remove(dir / "Pic@3x.BMP"), std::filesystem::remove(dir / "Pic@2x.bmp"); },
       400, 300, kPlain, ""},
      {"3x not a picture", [&] { std::ofstream(dir / "Pic@3x.BMP") << "not a bitmap"; }, 400, 300, kTwice,
       "\"Pic@3x.BMP\""},
      {"3x cut short", [&] { std::filesystem::resize_file(dir / "Pic@3x.BMP", 200); }, 400, 300, kTwice,
       "\"Pic@3x.BMP\""},
      {"2x of another size", [&] { write("Pic@2x.bmp", 100, 100, kTwice); }, 128, 80, kThrice, "\"Pic@2x.bmp\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.spoil();
    scene::PicturePrefetch pictures;
    const scene::Picture plain = pictures.load(dir, "Pic.bmp");
    ::testing::internal::CaptureStderr();
    scene::Picture from;
    for (int paint = 0; paint < 4; ++paint) {  // every paint asks again; nothing is told twice
      from = pictures.stretched(plain, c.w, c.h);
      pictures.settle();
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(colour(from), c.from);
    if (*c.told == '\0') {
      EXPECT_EQ(told, "");
    } else {
      EXPECT_NE(told.find(c.told), std::string::npos) << told;
      EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    }
    EXPECT_EQ(pictures.look_again(0), std::nullopt);
    TearDown();
  }
}

TEST_F(Copies, TheCopyForTheLastStretchIsDecodedAheadWithTheNextPicture) {
  scene::PicturePrefetch pictures;
  const scene::Picture pic = pictures.load(dir, "Pic.bmp");
  pictures.stretched(pic, 128, 80);
  pictures.ahead(dir, {"Next.bmp"});
  pictures.settle();
  const scene::Picture next = pictures.load(dir, "Next.bmp");
  EXPECT_EQ(pictures.hits(), 1);
  EXPECT_EQ(colour(pictures.stretched(next, 128, 80)), kTwice) << "the first paint of the next picture is sharp";
  EXPECT_EQ(pictures.look_again(0), std::nullopt);
  // What shows keeps its copies while the next pictures are decoded ahead.
  pictures.ahead(dir, {"Pic.bmp"});
  pictures.settle();
  EXPECT_EQ(colour(pictures.stretched(next, 128, 80)), kTwice);
  // The window grows into the 3x copies: the next picture's one is decoded ahead as well.
  pictures.stretched(next, 192, 120);
  pictures.settle();
  const scene::Picture pic_again = pictures.load(dir, "Pic.bmp");
  EXPECT_EQ(colour(pictures.stretched(pic_again, 192, 120)), kThrice);
  EXPECT_EQ(pictures.look_again(0), std::nullopt);
}

// The pictures that follow in the play area are scaled on the worker to the size the last one was
// stretched to, pixel for pixel as the painter would stretch them, so a new level shows without a
// stretch on the loop's thread. A picture of another size is left alone, and a new size drops
// what was scaled for the old one.
TEST_F(Copies, TheNextPictureIsScaledAheadToThePlayArea) {
  // A copy with detail in it, so that a scaling that differs shows.
  const scene::SurfacePtr detail = scene::make_surface(128, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 128; ++x)
      static_cast<std::uint32_t*>(detail->pixels)[y * detail->pitch / 4 + x] =
          0xFF000000u | static_cast<std::uint32_t>((x * 37 + y * 11) % 256) << 16 | static_cast<std::uint32_t>(y * 3);
  ASSERT_EQ(SDL_SaveBMP(detail.get(), (dir / "Next@2x.bmp").c_str()), 0);
  write("Strip.bmp", 64, 8, kPlain);  // like the status strip: not a play-area picture
  struct Case {
    int w, h;
    int scale;  // the copy it is scaled from
  };
  for (const Case& c : {Case{136, 84, 2}, Case{120, 70, 2}, Case{50, 30, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    scene::PicturePrefetch pictures;
    const scene::Picture pic = pictures.load(dir, "Pic.bmp");
    pictures.stretched(pic, c.w, c.h);
    pictures.ahead(dir, {"Next.bmp", "Strip.bmp"});
    pictures.settle();
    const scene::Picture next = pictures.load(dir, "Next.bmp");
    const scene::Picture ahead = pictures.stretched(next, c.w, c.h);
    ASSERT_EQ(ahead.width(), c.w);
    ASSERT_EQ(ahead.height(), c.h);
    const scene::Picture from = c.scale == 1 ? next : scene::load_picture(dir, "Next@2x.bmp");
    const scene::SurfacePtr painted = scene::make_surface(c.w, c.h);
    scene::resample(*from.surface(), *painted);
    for (int y = 0; y < c.h; ++y)
      ASSERT_EQ(std::memcmp(static_cast<const char*>(ahead.surface()->pixels) + y * ahead.surface()->pitch,
                            static_cast<const char*>(painted->pixels) + y * painted->pitch, std::size_t(c.w) * 4),
                0)
          << "row " << y;
    EXPECT_EQ(pictures.stretched(next, c.w, c.h).id(), ahead.id()) << "scaled once";
    const scene::Picture strip = pictures.load(dir, "Strip.bmp");
    EXPECT_EQ(pictures.stretched(strip, c.w, c.h).height(), 8) << "a picture of another size is not scaled ahead";
    // The window changes size: what was scaled for the old size is not painted at the new one.
    const scene::Picture resized = pictures.stretched(next, c.w + 6, c.h + 4);
    EXPECT_NE(resized.width(), c.w + 6);
    EXPECT_NE(resized.id(), ahead.id());
  }
}

// A headless game window shows the title stretched: from its sharper copy once the worker has
// decoded it, with the loop told to look again meanwhile, so no event is needed to show it.
TEST_F(Copies, TheWindowRepaintsTheStretchedTitleFromItsCopyWithoutAnEvent) {
  for (const auto& [from, to] : {std::pair{"Pic.bmp", "ZorvanAttack.bmp"}, {"Pic@2x.bmp", "ZorvanAttack@2x.bmp"}})
    std::filesystem::rename(dir / from, dir / to);
  for (const char* name : {"Mission.Bmp", "HUD_Standby.bmp", "HUD_Playing.bmp"})
    std::filesystem::copy_file(za_test::game_dir() / name, dir / name);
  za_test::Game game({.program_dir = dir, .client = {128, 140}});
  game.paint();
  if (game.pixel(10, 10) == (kPlain & 0xFFFFFF)) {  // the worker has not decoded the copy yet
    const auto next = game->next_deadline();
    ASSERT_TRUE(next.has_value());
    EXPECT_LE(*next, game.now() + scene::PicturePrefetch::kLookAgainMs);
  }
  game->pictures().settle();
  for (int turn = 0; turn < 3 && game.pixel(10, 10) != (kTwice & 0xFFFFFF); ++turn) game->turn();
  EXPECT_EQ(game.pixel(10, 10), kTwice & 0xFFFFFF);
}

// Stretching resamples: a shrink averages what each new pixel covers, an enlargement blends
// neighbours, and neither only picks old pixels.
TEST(Resample, ShrinkingAveragesAndEnlargingBlends) {
  struct Case {
    const char* what;
    int from_w, from_h, to_w, to_h;
  };
  const Case cases[] = {
      {"a third", 90, 60, 30, 20}, {"not a whole step", 90, 60, 40, 25}, {"twice", 30, 20, 60, 40},
      {"three and a bit", 30, 20, 100, 67}, {"narrower but taller", 90, 20, 30, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One-pixel black and white stripes: grey is all a resampler may make of them when
    // shrinking, and an enlargement shows levels in between.
    const scene::SurfacePtr from = scene::make_surface(c.from_w, c.from_h);
    for (int y = 0; y < c.from_h; ++y)
      for (int x = 0; x < c.from_w; ++x)
        static_cast<std::uint32_t*>(from->pixels)[y * from->pitch / 4 + x] = x % 2 ? 0xFFFFFFFF : 0xFF000000;
    const scene::SurfacePtr to = scene::make_surface(c.to_w, c.to_h);
    scene::resample(*from, *to);
    double sum = 0;
    int between = 0;
    for (int y = 0; y < c.to_h; ++y)
      for (int x = 0; x < c.to_w; ++x) {
        const std::uint32_t p = static_cast<std::uint32_t*>(to->pixels)[y * to->pitch / 4 + x];
        const int g = static_cast<int>(p >> 8 & 0xFF);
        EXPECT_EQ(p >> 24, 0xFFu);
        EXPECT_EQ(g, static_cast<int>(p & 0xFF));
        sum += g;
        between += g > 10 && g < 245;
      }
    const double mean = sum / (c.to_w * c.to_h);
    EXPECT_NEAR(mean, 127.5, 12) << "the picture's brightness is kept";
    if (c.to_w < c.from_w)
      EXPECT_EQ(between, c.to_w * c.to_h) << "every shrunk pixel averages black and white";
    else
      EXPECT_GT(between, c.to_w * c.to_h / 4) << "an enlargement blends neighbours";
  }
}

}  // namespace
