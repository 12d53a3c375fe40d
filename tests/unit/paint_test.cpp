// Painting, read back from the off-screen frame: paint order, transparency by the picture's
// bottom-left colour, stretching, and painting only when something visible changed.
#include <gtest/gtest.h>

#include "toolkit_fixture.h"

namespace {

scene::Picture solid(int w, int h, std::uint32_t argb) {
  scene::SurfacePtr s = scene::make_surface(w, h);
  SDL_FillRect(s.get(), nullptr, argb);
  return scene::Picture(std::move(s));
}

void put(scene::Picture& p, int x, int y, std::uint32_t argb) {
  auto* row = static_cast<std::uint8_t*>(p.surface()->pixels) + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.surface()->pitch);
  reinterpret_cast<std::uint32_t*>(row)[x] = argb;
}

struct Painting : ::testing::Test, za_test::Toolkit {
  scene::Image back{form, "Back"};
  scene::Image sprite{form, "Sprite"};

  std::uint32_t at(int x, int y) {
    SDL_Surface* f = window.last_frame();
    const auto* row = static_cast<const std::uint8_t*>(f->pixels) + static_cast<std::size_t>(y) * static_cast<std::size_t>(f->pitch);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }
  void SetUp() override {
    back.Left = 0, back.Top = 0, back.Width = 640, back.Height = 400;
    back.Picture = solid(640, 400, 0xFF2040A0);
    sprite.Left = 100, sprite.Top = 100, sprite.Width = 4, sprite.Height = 4;
    form.finish_creation();
  }
};

TEST_F(Painting, LaterElementsPaintOverEarlierOnesAndTheBottomLeftColourIsLeftUnpainted) {
  scene::Picture p = solid(4, 4, 0xFFFF0000);
  put(p, 0, 3, 0xFF000000);  // bottom-left: black, the transparent colour
  put(p, 2, 2, 0xFF000000);  // another black pixel inside
  put(p, 1, 1, 0xFF0A0A0E);  // near-black stays painted
  sprite.Picture = p;
  sprite.Transparent = true;
  ASSERT_TRUE(form.paint_if_changed());
  EXPECT_EQ(at(101, 100), 0xFF0000u);
  EXPECT_EQ(at(100, 103), 0x2040A0u);
  EXPECT_EQ(at(102, 102), 0x2040A0u);
  EXPECT_EQ(at(101, 101), 0x0A0A0Eu);
  sprite.Transparent = false;
  form.paint_if_changed();
  EXPECT_EQ(at(100, 103), 0x000000u);
}

TEST_F(Painting, AStretchedImageFillsItsRectangleAfterAResize) {
  scene::Picture p = solid(64, 40, 0xFF00FF00);
  for (int y = 0; y < 40; ++y)
    for (int x = 32; x < 64; ++x) put(p, x, y, 0xFF0000FF);
  back.Picture = p;
  back.Stretch = true;
  back.Align = scene::Alignment::Client;
  window.set_client_size({1280, 860});
  form.realign();
  form.paint_if_changed();
  EXPECT_EQ(back.Width, 1280);
  EXPECT_EQ(back.Height, 860);
  EXPECT_EQ(at(10, 850), 0x00FF00u);
  EXPECT_EQ(at(1270, 850), 0x0000FFu);
  EXPECT_EQ(at(600, 10), 0x00FF00u);
  EXPECT_EQ(at(680, 10), 0x0000FFu);
}

TEST_F(Painting, NothingIsPaintedWhenNothingVisibleChanged) {
  scene::Image hidden{form, "Hidden"};
  hidden.Visible = false;
  form.finish_creation();
  EXPECT_TRUE(form.paint_if_changed());
  EXPECT_FALSE(form.paint_if_changed());
  hidden.Left += 5;
  hidden.Picture = solid(4, 4, 0xFFFFFFFF);
  EXPECT_FALSE(form.paint_if_changed());
  sprite.Left += 1;
  EXPECT_TRUE(form.paint_if_changed());
  EXPECT_EQ(window.presents, 2);
}

}  // namespace
