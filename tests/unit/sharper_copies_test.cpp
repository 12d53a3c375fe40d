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
    // is told to look again while the worker decodes the copy and scales it to the size asked.
    EXPECT_EQ(colour(pictures.stretched(plain, c.w, c.h)), kPlain);
    EXPECT_EQ(pictures.look_again(1000).has_value(), c.w != 64 || c.h != 40);
    pictures.settle();
    const scene::Picture from = pictures.stretched(plain, c.w, c.h);
    EXPECT_EQ(colour(from), c.from);
    EXPECT_EQ(pictures.look_again(1000), std::nullopt);
    EXPECT_EQ(pictures.stretched(plain, c.w, c.h).id(), from.id()) << "the copy is decoded once";
  }
}

TEST_F(Copies, APictureMadeBeforeTheLoopAsksBringsOneMoreLook) {
  // The worker may finish between the paint that asked and the loop's question whether to look
  // again: the loop must still come back once to paint what was made.
  scene::PicturePrefetch pictures;
  const scene::Picture plain = pictures.load(dir, "pic.BMP");
  EXPECT_EQ(colour(pictures.stretched(plain, 400, 300)), kPlain);
  pictures.settle();
  EXPECT_EQ(pictures.look_again(1000), std::optional<std::uint64_t>(1000));
  EXPECT_EQ(pictures.look_again(1000), std::nullopt) << "once, not at every turn";
  EXPECT_EQ(colour(pictures.stretched(plain, 400, 300)), kThrice);
  EXPECT_EQ(pictures.look_again(1000), std::nullopt);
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

// What a synchronous stretch of the game's picture `name` to `w` x `h` device pixels gives: from
// the sharper copy that best fits, resampled.
scene::SurfacePtr stretched_file(const std::string& name, int w, int h) {
  const scene::Picture plain = scene::load_picture(za_test::game_dir(), name);
  std::vector<int> copies;
  for (const int k : scene::kSharperScales)
    if (std::filesystem::exists(za_test::game_dir() / scene::sharper_name(name, k))) copies.push_back(k);
  const int k = scene::best_scale(plain.width(), plain.height(), w, h, copies);
  const scene::Picture from = k == 1 ? plain : scene::load_picture(za_test::game_dir(), scene::sharper_name(name, k));
  scene::SurfacePtr to = scene::make_surface(w, h);
  scene::resample(*from.surface(), *to);
  return to;
}

// Whether the window's last frame shows `expected` at device pixel (x, y), pixel for pixel.
bool frame_shows(za_test::Game& game, int x, int y, const SDL_Surface& expected) {
  const SDL_Surface* f = game.window.last_frame();
  if (f == nullptr || x + expected.w > f->w || y + expected.h > f->h) return false;
  for (int row = 0; row < expected.h; ++row)
    if (std::memcmp(static_cast<const char*>(f->pixels) + static_cast<std::ptrdiff_t>(y + row) * f->pitch + x * 4,
                    static_cast<const char*>(expected.pixels) + static_cast<std::ptrdiff_t>(row) * expected.pitch,
                    static_cast<std::size_t>(expected.w) * 4) != 0)
      return false;
  return true;
}

// A play area at a size nothing was scaled for yet, at the start of a big window or just after
// the window grew: the loop's paint shows a stand-in and stretches nothing itself; once the
// worker is done, one more paint shows exactly what a stretch from the fitting copy gives.
TEST(StandIn, AtANewSizeTheLoopPaintsWithoutStretchingAndTheWorkersPictureReplacesIt) {
  struct Case {
    const char* what;
    int scale;
    platform::Size start, resized;  // resized {0, 0}: not resized
  };
  const Case cases[] = {
      {"a big window from the start", 1, {1920, 1380}, {0, 0}},
      {"grown to 1920 x 1380", 1, {640, 460}, {1920, 1380}},
      {"grown to 3840 x 2100", 1, {640, 460}, {3840, 2100}},
      {"grown at scale 2", 2, {640, 460}, {960, 690}},
      {"shrunk", 1, {1920, 1380}, {900, 560}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    za_test::Game game({.client = c.start, .scale = c.scale});
    if (c.resized.w > 0) {
      game.paint();
      game->pictures().settle();
      game.paint();
      game.resize(c.resized.w, c.resized.h);
    }
    const int w = game->Arena.Width * c.scale, h = game->Arena.Height * c.scale;
    const std::uint64_t stretched_before = scene::resamples_on_this_thread();
    ASSERT_TRUE(game.paint());
    EXPECT_EQ(scene::resamples_on_this_thread(), stretched_before) << "the loop's paint stretched the picture";
    // The stand-in covers the whole play area.
    const SDL_Surface* f = game.window.last_frame();
    EXPECT_NE(game.pixel(w - 1, h - 1), 0u) << "the play area's corner is black";
    ASSERT_EQ(f->w, game->ClientWidth() * c.scale);
    game->pictures().settle();
    game.paint();
    EXPECT_EQ(scene::resamples_on_this_thread(), stretched_before);
    const scene::SurfacePtr expected = stretched_file("ZorvanAttack.bmp", w, h);
    EXPECT_TRUE(frame_shows(game, 0, 0, *expected)) << "the play area is not the picture stretched";
  }
}

// A launch and a game over at a big window, at scale 1 and 2: the first countdown picture, the
// game-over picture for the score reached and the status strips come scaled and read ahead, so
// the turn that shows them stretches and reads nothing; the status strips' copies drawn for the
// scale are read once.
struct AtAGlance : ::testing::TestWithParam<int> {};

TEST_P(AtAGlance, ALaunchAndAGameOverShowTheirPicturesScaledAhead) {
  const int s = GetParam();
  za_test::Game game({.client = {1920 / s, 1380 / s}, .scale = s});
  TForm1& f = game.form();
  game.paint();
  game->pictures().settle();
  game.paint();
  const int w = f.Arena.Width * s, h = f.Arena.Height * s;
  auto strip_shows = [&](const char* name) {
    if (s == 1) return true;
    const scene::Picture copy = scene::load_picture(za_test::game_dir(), scene::sharper_name(name, s));
    const scene::SurfacePtr right = scene::make_surface(140 * s, 60 * s);
    SDL_Rect from{500 * s, 0, 140 * s, 60 * s};
    SDL_BlitSurface(copy.surface(), &from, right.get(), nullptr);
    return frame_shows(game, 500 * s, f.HUD.Top * s, *right);
  };
  const SDL_Surface* playing_copy = nullptr;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("game " + std::to_string(round + 1));
    std::uint64_t stretched_before = scene::resamples_on_this_thread();
    const int hits_before = game->pictures().hits();
    game.click(f.Start.Left + 50, f.Start.Top + 16);
    ASSERT_FALSE(f.Start.Enabled);
    game.paint();
    EXPECT_EQ(scene::resamples_on_this_thread(), stretched_before) << "the loop stretched a picture";
    EXPECT_EQ(game->pictures().hits(), hits_before + 2) << "the strip and the countdown were read ahead";
    EXPECT_TRUE(frame_shows(game, 0, 0, *stretched_file("Viper3.jpg", w, h)));
    EXPECT_TRUE(strip_shows("HUD_Playing.bmp"));
    if (s > 1) {
      ASSERT_NE(f.HUD.Picture.copy_at(s), nullptr);
      if (playing_copy == nullptr) playing_copy = f.HUD.Picture.copy_at(s)->surface();
      EXPECT_EQ(f.HUD.Picture.copy_at(s)->surface(), playing_copy) << "the strip's copy was read again";
    }
    for (int tick = 0; tick < 3; ++tick) {
      game->pictures().settle();
      game.advance(1000);
    }
    ASSERT_EQ(f.Player.Tag, 1);
    // The first score passes the high score: a game over now shows the record picture.
    game.advance(250);
    game->pictures().settle();
    game.paint();
    const bool record = f.Score.Tag > f.HighScore.Tag;
    EXPECT_EQ(record, round == 0);
    stretched_before = scene::resamples_on_this_thread();
    f.GameOver();
    game.paint();
    EXPECT_EQ(scene::resamples_on_this_thread(), stretched_before) << "the loop stretched a picture";
    EXPECT_TRUE(frame_shows(game, 0, 0, *stretched_file(record ? "GameOverHS.jpg" : "GameOver.jpg", w, h)));
    EXPECT_TRUE(strip_shows("HUD_Standby.bmp"));
    game->pictures().settle();
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, AtAGlance, ::testing::Values(1, 2));

// A status strip's copy for the scale that cannot be read, found by the worker reading ahead:
// one line names it, and the strip is shown enlarged, at every launch.
TEST(AtAGlance, ABrokenStripCopyReadAheadIsToldOnceAndTheStripEnlarged) {
  const za_test::GameDirWithout dir("HUD_Playing@2x.bmp", "not a bitmap");
  ::testing::internal::CaptureStderr();
  {
    za_test::Game game({.program_dir = dir.path(), .scale = 2});
    TForm1& f = game.form();
    for (int round = 0; round < 2; ++round) {
      game->pictures().settle();
      f.StartClick();
      EXPECT_EQ(f.HUD.Picture.copy_scale(), 0);
      game.paint();
      f.GameOver();
    }
  }
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("\"HUD_Playing@2x.bmp\""), std::string::npos) << told;
  EXPECT_NE(told.find("enlarged"), std::string::npos) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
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
