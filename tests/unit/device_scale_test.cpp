// A high-density window (2 or 3 device pixels per logical one): what is shown at its natural
// size comes from the art drawn for that scale, captions are drawn at the device size, a copy
// that is missing or broken falls back to the small picture enlarged, every rule and pointer
// call stays in logical pixels, and at scale 1 no copy is read at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "scene/clip_reader.h"
#include "scene/file_lookup.h"
#include "scene/font.h"
#include "scene/label.h"
#include "toolkit_fixture.h"

namespace {

using za_test::Game;

std::uint32_t pixel_of(const SDL_Surface& s, int x, int y) {
  const auto* row = static_cast<const std::uint8_t*>(s.pixels) + static_cast<std::ptrdiff_t>(y) * s.pitch;
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFFu;
}

// How many pixels of the w × h rectangle at (x, y) of `shown` differ from `art`'s at (ax, ay).
int differing(const SDL_Surface& shown, int x, int y, const SDL_Surface& art, int ax, int ay, int w, int h) {
  int n = 0;
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx)
      if (pixel_of(shown, x + dx, y + dy) != pixel_of(art, ax + dx, ay + dy)) ++n;
  return n;
}

// A picture enlarged pixel for pixel shows only whole s × s blocks; art drawn at that scale does not.
bool only_blocks(const SDL_Surface& s, int x, int y, int w, int h, int scale) {
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx)
      if (pixel_of(s, x + dx, y + dy) != pixel_of(s, x + dx - dx % scale, y + dy - dy % scale)) return false;
  return true;
}

struct DenseArt : ::testing::TestWithParam<int> {};

TEST_P(DenseArt, TheStatusStripAndTheShipComeFromTheArtDrawnForTheScale) {
  const int s = GetParam();
  Game game({.scale = s});
  game.paint();
  SDL_Surface* shown = game.window.last_frame();
  ASSERT_EQ(shown->w, 640 * s);
  ASSERT_EQ(shown->h, 460 * s);
  // The status strip at natural size from its top-left corner: its copy for this scale, pixel
  // for pixel, away from the numbers and the mine socket painted over it.
  const scene::Picture strip = scene::load_picture(za_test::game_dir(), "HUD_Standby@" + std::to_string(s) + "x.bmp");
  const TForm1& f = game.form();
  EXPECT_EQ(differing(*shown, 0, f.HUD.Top * s, *strip.surface(), 0, 0, 4 * s, 60 * s), 0);
  EXPECT_EQ(differing(*shown, 500 * s, f.HUD.Top * s, *strip.surface(), 500 * s, 0, 140 * s, 60 * s), 0);
  EXPECT_FALSE(only_blocks(*shown, 500 * s, f.HUD.Top * s, 140 * s, 60 * s, s)) << "the strip is enlarged";

  // The ship in flight: the frame the heading picks, from the strip drawn at this scale.
  game.launch();
  game.glide(300, 200);
  game.glide(340, 240);  // down and to the right: frame 3
  game.paint();
  shown = game.window.last_frame();
  const scene::Picture viper = scene::load_picture(za_test::game_dir(), "ViperImages@" + std::to_string(s) + "x.bmp");
  ASSERT_EQ(za_test::frame_shown(f.Player, f.ViperImages), 3);
  const int left = f.Player.Left * s, top = f.Player.Top * s, side = 32 * s;
  int drawn = 0, wrong = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const std::uint32_t art = pixel_of(*viper.surface(), 3 * side + x, y);
      if (art == 0) continue;  // black is left unpainted: the background shows there
      ++drawn;
      if (pixel_of(*shown, left + x, top + y) != art) ++wrong;
    }
  EXPECT_GT(drawn, side * side / 5);
  EXPECT_EQ(wrong, 0);

  // The mine-ready clip on the status strip: its frame from the clip drawn at this scale.
  game.form().MineAnimate.Visible = true;
  game.form().MineAnimate.Stop();  // the first frame
  game.paint();
  shown = game.window.last_frame();
  const auto bytes = scene::read_whole_file(za_test::game_dir() / ("Mine_Black@" + std::to_string(s) + "x.avi"),
                                            scene::kLargestGameFile);
  const scene::Clip clip = scene::read_clip(bytes);
  ASSERT_EQ(clip.width, 32 * s);
  int off = 0;
  for (int y = 0; y < clip.height; ++y)
    for (int x = 0; x < clip.width; ++x)
      if (pixel_of(*shown, f.MineAnimate.Left * s + x, f.MineAnimate.Top * s + y) !=
          (clip.frames[0][static_cast<std::size_t>(y * clip.width + x)] & 0xFFFFFFu))
        ++off;
  EXPECT_EQ(off, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, DenseArt, ::testing::Values(2, 3));

TEST(DenseArt, AtScaleOneNoCopyIsRead) {
  Game game;
  game.paint();
  const TForm1& f = game.form();
  EXPECT_EQ(f.HUD.Picture.copy_scale(), 0);
  scene::Picture frame;
  for (const scene::FrameStrip* strip : {&f.ViperImages, &f.ZorvanImages, &f.ExplodeImages, &f.MineImages}) {
    ASSERT_TRUE(strip->GetBitmap(0, frame));
    EXPECT_EQ(frame.copy_scale(), 0);
  }
}

// A copy beside the picture, written for the case, in a folder of its own.
struct Copy : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("za-dense-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void write(const std::string& name, int w, int h, std::uint32_t colour) const {
    const scene::SurfacePtr p = scene::make_surface(w, h);
    SDL_FillRect(p.get(), nullptr, colour);
    ASSERT_EQ(SDL_SaveBMP(p.get(), (dir / name).c_str()), 0);
  }
  // What with_device_copy says on stderr while it runs.
  static std::string told(const std::function<void()>& run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Copy, AMissingWrongSizedOrBrokenCopyLeavesThePictureEnlargedInWholeBlocks) {
  struct Case {
    const char* what;
    int w, h;          // of the copy written; 0: none written
    const char* junk;  // bytes written in its place, if any
    bool used;
    bool said;
  };
  const Case cases[] = {
      {"a copy twice the size", 8, 4, nullptr, true, false},
      {"no copy", 0, 0, nullptr, false, false},
      {"a copy of the wrong size", 6, 4, nullptr, false, true},
      {"a copy that is no bitmap", 0, 0, "not a picture", false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Strip" + std::to_string(++n), copy = name + "@2x.bmp";
    write(name + ".bmp", 4, 2, 0xFFFF0000);
    if (c.w > 0) write(copy, c.w, c.h, 0xFF00FF00);
    if (c.junk != nullptr) std::ofstream(dir / copy) << c.junk;
    const scene::Picture small = scene::load_picture(dir, name + ".bmp");
    scene::Picture shown;
    const std::string said = told([&] { shown = scene::with_device_copy(small, 2); });
    EXPECT_EQ(shown.copy_at(2) != nullptr, c.used);
    EXPECT_EQ(said.find(copy) != std::string::npos, c.said) << said;
    if (c.said) {  // once: the same broken copy asked for again says nothing more
      EXPECT_EQ(told([&] { scene::with_device_copy(small, 2); }), "");
    }
    const scene::Picture device = scene::at_device_scale(shown, 2);
    ASSERT_EQ(device.width(), 8);
    ASSERT_EQ(device.height(), 4);
    EXPECT_EQ(pixel_of(*device.surface(), 7, 3), c.used ? 0x00FF00u : 0xFF0000u);
  }
  // At scale 1 the folder is not even looked in.
  write("Small.bmp", 4, 2, 0xFFFF0000);
  write("Small@2x.bmp", 6, 4, 0xFF00FF00);
  EXPECT_EQ(told([&] { EXPECT_EQ(scene::with_device_copy(scene::load_picture(dir, "Small.bmp"), 1).copy_scale(), 0); }),
            "");
}

// A caption on a window of scale 2: drawn by the font at twice its size, not a small caption
// enlarged, and laid out in the same logical box.
TEST(DenseCaption, ACaptionIsDrawnAtTheDeviceSize) {
  za_test::Toolkit kit(2);
  const scene::Font font("Tahoma", true, 21);
  scene::Label label{kit.form, "Score"};
  label.Left = 144, label.Top = 10, label.Width = 120, label.Height = 25;
  label.Centered = true;
  label.Color = SDL_Color{192, 220, 192, 255};
  label.Font = &font;
  label.Caption = "12345";
  kit.form.finish_creation();
  ASSERT_TRUE(kit.form.paint_if_changed());
  const SDL_Surface& shown = *kit.window.last_frame();
  const scene::Picture small = font.render("12345", label.Color);
  const scene::Picture big = font.render("12345", label.Color, 2);
  // (Hinting at each size makes the widths differ a little from an exact double.)
  EXPECT_NEAR(big.width(), 2 * small.width(), small.width() / 10);
  EXPECT_NEAR(big.height(), 2 * small.height(), small.height() / 10);
  int lit = 0;
  for (int y = 20; y < 70; ++y)
    for (int x = 288; x < 528; ++x)
      if (pixel_of(shown, x, y) != 0) ++lit;
  EXPECT_GT(lit, 500);
  EXPECT_FALSE(only_blocks(shown, 288, 20, 240, 50, 2)) << "the caption is enlarged";
  // Centred in its box as at scale 1: as much room left of the text as right of it.
  int first = 528, last = 288;
  for (int y = 20; y < 70; ++y)
    for (int x = 288; x < 528; ++x)
      if (pixel_of(shown, x, y) != 0) first = std::min(first, x), last = std::max(last, x);
  EXPECT_NEAR(first - 288, 527 - last, 4);
}

// The same hand at scale 1 and at scale 2: the same pointer calls, in logical pixels, and the
// ship in the same places.
TEST(DenseRules, ThePointerRulesCountInLogicalPixelsWhateverTheScale) {
  struct Seen {
    std::vector<platform::headless::HeadlessWindow::PointerCall> calls;
    std::vector<platform::Point> ship;
  };
  const auto play = [](int scale) {
    Game game({.scale = scale});
    game.launch();
    Seen seen;
    const platform::Point path[] = {{300, 200}, {340, 240}, {380, 240}, {640, 240}, {300, 460}, {20, 20}};
    for (const platform::Point p : path) {
      game.glide(p.x, p.y);
      game.move(p.x + 40, p.y);  // a jump off the ship: pulled back
      game.advance(30);
      seen.ship.push_back({game->Player.Left, game->Player.Top});
    }
    game.paint();
    seen.calls = game.window.pointer_calls;
    return seen;
  };
  const Seen one = play(1), two = play(2);
  ASSERT_FALSE(one.calls.empty());
  ASSERT_EQ(one.calls.size(), two.calls.size());
  for (std::size_t i = 0; i < one.calls.size(); ++i) {
    EXPECT_EQ(one.calls[i].kind, two.calls[i].kind) << "call " << i;
    EXPECT_EQ(one.calls[i].rect, two.calls[i].rect) << "call " << i;
    EXPECT_EQ(one.calls[i].point, two.calls[i].point) << "call " << i;
  }
  EXPECT_EQ(one.ship, two.ship);
  const auto confined = std::find_if(two.calls.begin(), two.calls.end(), [](const auto& c) {
    return c.kind == platform::headless::HeadlessWindow::PointerCall::Confine;
  });
  ASSERT_NE(confined, two.calls.end());
  EXPECT_EQ(confined->rect, (platform::Rect{16, 16, 640 - 32, 400 - 32}));
}

}  // namespace
