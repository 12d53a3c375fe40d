// Painting, read back from what the headless window shows: paint order, transparency by the
// picture's bottom-left colour, stretching, painting and presenting only where something
// visible changed (always the same picture as a full repaint), and presents paced to the
// display's refresh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "data/builtin.h"
#include "harness.h"
#include "scene/label.h"
#include "scene/picture_prefetch.h"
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

// At scale 1 and on a high-density window of scale 2: every position and size stays logical,
// and each logical pixel is a block of scale × scale device pixels on screen.
struct Painting : ::testing::TestWithParam<int>, za_test::Toolkit {
  Painting() : za_test::Toolkit(GetParam()) {}
  const int s = GetParam();
  scene::Image back{form, "Back"};
  scene::Image sprite{form, "Sprite"};

  std::uint32_t device_at(int x, int y) {
    SDL_Surface* f = window.last_frame();
    const auto* row = static_cast<const std::uint8_t*>(f->pixels) + static_cast<std::size_t>(y) * static_cast<std::size_t>(f->pitch);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // The colour of the logical pixel (x, y); its device pixels must all show it.
  std::uint32_t at(int x, int y) {
    const std::uint32_t c = device_at(x * s, y * s);
    for (int dy = 0; dy < s; ++dy)
      for (int dx = 0; dx < s; ++dx)
        EXPECT_EQ(device_at(x * s + dx, y * s + dy), c) << "in the block of (" << x << ", " << y << ")";
    return c;
  }
  std::vector<platform::Rect> on_device(std::vector<platform::Rect> logical) const {
    for (platform::Rect& r : logical) r = {r.x * s, r.y * s, r.w * s, r.h * s};
    return logical;
  }
  void SetUp() override {
    back.Left = 0, back.Top = 0, back.Width = 640, back.Height = 400;
    back.Picture = solid(640, 400, 0xFF2040A0);
    sprite.Left = 100, sprite.Top = 100, sprite.Width = 4, sprite.Height = 4;
    form.finish_creation();
  }
};

TEST_P(Painting, LaterElementsPaintOverEarlierOnesAndTheBottomLeftColourIsLeftUnpainted) {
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

TEST_P(Painting, AStretchedImageFillsItsRectangleAfterAResize) {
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

TEST_P(Painting, NothingIsPaintedWhenNothingVisibleChanged) {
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

TEST_P(Painting, MovingASpritePresentsOnlyItsOldAndNewPlace) {
  sprite.Picture = solid(4, 4, 0xFFFF0000);
  ASSERT_TRUE(form.paint_if_changed());
  EXPECT_EQ(window.last_presented, on_device({{0, 0, 640, 460}}));
  sprite.Left = 102;
  ASSERT_TRUE(form.paint_if_changed());
  EXPECT_EQ(window.last_presented, on_device({{100, 100, 6, 4}}));
  sprite.Left = 300;
  sprite.Visible = true;
  ASSERT_TRUE(form.paint_if_changed());
  EXPECT_EQ(window.last_presented, on_device({{102, 100, 4, 4}, {300, 100, 4, 4}}));
  EXPECT_EQ(at(103, 101), 0x2040A0u);
  EXPECT_EQ(at(301, 101), 0xFF0000u);
}

// A paint larger than the window at its design size (here a new background at scale 2) is
// handed to the display in the loop's next turn, at the same moment, and what changed in
// between waits for the next refresh; at scale 1 the same paint is presented in its own turn. A
// paint held for a framebuffer the window has since replaced is never presented.
TEST_P(Painting, ALargePaintIsPresentedInTheNextTurnAndWhatCameMeanwhileInTheNextRefresh) {
  ASSERT_TRUE(form.paint_if_changed());
  window.set_time(1000);
  back.Picture = solid(640, 400, 0xFF00FF00);
  form.turn();
  if (640 * 400 * s * s <= scene::Form::kPixelsPerFreshBand) {
    EXPECT_EQ(window.presents, 2);
    EXPECT_EQ(at(10, 10), 0x00FF00u);
    return;
  }
  ASSERT_EQ(window.presents, 1);
  EXPECT_EQ(at(10, 10), 0x2040A0u);  // painted, not shown yet
  EXPECT_EQ(form.next_deadline(), std::optional<std::uint64_t>(1000));  // the loop comes straight back
  sprite.Picture = solid(4, 4, 0xFFFF0000);
  form.turn();
  ASSERT_EQ(window.presents, 2);
  EXPECT_EQ(window.present_times.back(), 1000u);
  EXPECT_EQ(window.last_presented, on_device({{0, 0, 640, 400}}));
  EXPECT_EQ(at(10, 10), 0x00FF00u);
  EXPECT_EQ(at(101, 101), 0x00FF00u);  // the sprite came after the paint
  form.turn();
  ASSERT_EQ(window.presents, 3);
  const double period = window.refresh_period_ms();
  EXPECT_GT(std::floor(static_cast<double>(window.present_times.back()) / period), std::floor(1000 / period));
  EXPECT_EQ(window.last_presented, on_device({{100, 100, 4, 4}}));
  EXPECT_EQ(at(101, 101), 0xFF0000u);

  back.Picture = solid(640, 400, 0xFF0000FF);
  window.set_time(2000);
  form.turn();
  ASSERT_EQ(window.presents, 3);
  window.set_client_size({800, 600});
  send({.kind = platform::EventKind::Resized, .w = 800, .h = 600});
  form.turn();
  ASSERT_EQ(window.presents, 4);
  // The new framebuffer's first band, not the rectangle painted on the old one.
  EXPECT_EQ(window.last_presented.front().y, 0);
  EXPECT_EQ(window.last_presented.front().w, 800 * s);
  for (int turn = 0; turn < 20; ++turn) form.turn();
  EXPECT_EQ(at(10, 10), 0x0000FFu);
}

// Every element of the real game window, changed at random the ways play changes it; after
// each batch of changes the shown picture must equal what painting the whole window gives.
TEST_P(Painting, AGrownWindowIsPaintedInBandsOneAPeriodThatAddUpToAFullRepaint) {
  back.Stretch = true;
  ASSERT_TRUE(form.paint_paced());
  window.set_client_size({1920, 1380});
  send({.kind = platform::EventKind::Resized, .w = 1920, .h = 1380});
  back.Width = 1920, back.Height = 1320;
  // The background scaled to the new size is there from the first band on, as a level's is when
  // the worker has scaled it ahead: only the bands are painted.
  form.pictures().stretched(back.Picture, 1920 * s, 1320 * s);
  form.pictures().settle();
  sprite.Picture = solid(4, 4, 0xFFFFFFFF);
  std::vector<platform::Rect> bands;
  // A band holds at most kPixelsPerFreshBand device pixels; the rectangles presented are the
  // canvas's own, in device pixels.
  const int rows_per_band = scene::Form::kPixelsPerFreshBand / (s * s) / 1920;
  const int band_count = (1380 + rows_per_band - 1) / rows_per_band;
  ASSERT_GT(band_count, 1);
  // The loop itself wakes for each band: nothing else changes to wake it.
  for (int turn = 0; turn < 4 * band_count; ++turn) {
    if (turn == 2) sprite.Left = 200;  // a change meanwhile is painted with the band of its period
    const int presents = window.presents;
    form.turn();
    if (window.presents > presents)
      bands.insert(bands.end(), window.last_presented.begin(), window.last_presented.end());
    if (window.presents > 1 && window.presents < 1 + band_count) {
      ASSERT_TRUE(form.next_deadline().has_value()) << "nothing wakes the loop for the next band";
    }
  }
  EXPECT_EQ(window.presents, 1 + band_count);  // the first frame, then a band a period
  int rows = 0;
  for (const platform::Rect& b : bands) {
    if (b.w != 1920 * s) continue;  // the sprite's own rectangle
    EXPECT_EQ(b.y, rows);
    EXPECT_LE(b.w * b.h, scene::Form::kPixelsPerFreshBand);
    rows += b.h;
  }
  EXPECT_EQ(rows, 1380 * s);
  scene::SurfacePtr kept(SDL_DuplicateSurface(window.last_frame()));
  send({.kind = platform::EventKind::Exposed});
  ASSERT_TRUE(form.paint_if_changed());
  SDL_Surface* whole = window.last_frame();
  for (int y = 0; y < whole->h; ++y)
    ASSERT_EQ(std::memcmp(static_cast<const std::uint8_t*>(kept->pixels) + static_cast<std::ptrdiff_t>(y) * kept->pitch,
                          static_cast<const std::uint8_t*>(whole->pixels) + static_cast<std::ptrdiff_t>(y) * whole->pitch,
                          static_cast<std::size_t>(whole->w) * 4),
              0)
        << "row " << y;
}

// The background of a grown window, scaled by the picture worker while the fresh framebuffer is
// painted band by band: the stand-in shows first, the loop's thread stretches nothing, and the
// scaled picture that comes meanwhile is painted only over the bands painted so far (the rows
// below come with their own bands), until the whole frame is the scaled picture.
TEST_P(Painting, ABackgroundScaledWhileBandsArePaintedIsPaintedOnlyWhereTheBandsHaveBeen) {
  scene::Picture detail = solid(640, 400, 0xFF000000);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) put(detail, x, y, 0xFF000000u | std::uint32_t((x * 7 + y * 3) % 256) << 8 | std::uint32_t(y % 256));
  back.Picture = detail;
  back.Stretch = true;
  ASSERT_TRUE(form.paint_paced());
  window.set_client_size({1920, 1380});
  send({.kind = platform::EventKind::Resized, .w = 1920, .h = 1380});
  back.Width = 1920, back.Height = 1320;
  const int rows_per_band = scene::Form::kPixelsPerFreshBand / (s * s) / 1920;
  const std::uint64_t stretched_before = scene::resamples_on_this_thread();
  int presents = window.presents;
  for (int turn = 0; turn < 3 && window.presents == presents; ++turn) form.turn();
  ASSERT_EQ(window.presents, presents + 1);
  form.pictures().settle();  // the scaled background comes while the first band shows
  for (int band = 1, turn = 0; turn < 200 && form.next_deadline(); ++turn) {
    presents = window.presents;
    form.turn();
    if (window.presents == presents) continue;
    ++band;
    for (const platform::Rect& r : window.last_presented)
      EXPECT_LE(r.y + r.h, std::min(band * rows_per_band, 1380) * s) << "rows painted before their band";
  }
  EXPECT_EQ(scene::resamples_on_this_thread(), stretched_before) << "the loop stretched the background";
  const scene::SurfacePtr scaled = scene::make_surface(1920 * s, 1320 * s);
  scene::resample(*detail.surface(), *scaled);
  const SDL_Surface* shown = window.last_frame();
  for (int y = 0; y < 1320 * s; ++y)
    ASSERT_EQ(std::memcmp(static_cast<const std::uint8_t*>(shown->pixels) + static_cast<std::ptrdiff_t>(y) * shown->pitch,
                          static_cast<const std::uint8_t*>(scaled->pixels) + static_cast<std::ptrdiff_t>(y) * scaled->pitch,
                          static_cast<std::size_t>(scaled->w) * 4),
              0)
        << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Scales, Painting, ::testing::Values(1, 2));

// At scale 1 and at scale 2, where each element covers its rectangle times two on the canvas.
struct ChangedRectangles : ::testing::TestWithParam<int> {};

TEST_P(ChangedRectangles, PaintExactlyWhatAFullRepaintPaints) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    za_test::Game game({.scale = GetParam()});
    game.launch();
    std::mt19937 draw(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(draw); };
    TForm1& f = game.form();
    scene::Image* sprites[] = {&f.Player, &f.Zorvan1, &f.Zorvan2, &f.Mine, &f.Explode, &f.Start};
    scene::Label* labels[] = {&f.Score, &f.Level, &f.HighScore};
    const scene::FrameStrip* strips[] = {&f.ZorvanImages, &f.ViperImages, &f.ExplodeImages, &f.MineImages};
    const scene::Picture backgrounds[] = {scene::load_picture(za_test::game_dir(), "BG2.jpg"), f.Arena.Picture,
                                          scene::load_picture(za_test::game_dir(), "Mission.bmp")};
    for (int step = 0; step < 300; ++step) {
      scene::Image& sprite = *sprites[pick(6)];
      switch (pick(9)) {
        case 0:  // a move, sometimes partly off the window
          sprite.Left = pick(f.ClientWidth() + 60) - 30;
          sprite.Top = pick(f.ClientHeight() + 60) - 30;
          break;
        case 1:
          sprite.Visible = !sprite.Visible;
          break;
        case 2: {  // a new frame of a strip
          scene::Picture p;
          const scene::FrameStrip& strip = *strips[pick(4)];
          if (strip.GetBitmap(pick(strip.Count()), p)) sprite.Picture = p;
          sprite.Transparent = pick(4) != 0;
          break;
        }
        case 3:
          labels[pick(3)]->Caption = std::to_string(pick(100000));
          break;
        case 4:
          labels[pick(3)]->Visible = pick(4) != 0;
          break;
        case 5:  // the mine clip in the status strip, shown and playing
          f.MineAnimate.Visible = pick(3) != 0;
          f.MineAnimate.Play(1, 40, 0);
          break;
        case 6:
          f.Arena.Picture = backgrounds[pick(3)];
          break;
        case 7:
          game.resize(300 + pick(900), 200 + pick(700));
          break;
        default:  // time passes: the game's own timers move, turn and count
          game.advance(static_cast<std::uint64_t>(1 + pick(120)));
          break;
      }
      if (pick(3) != 0) continue;  // several changes may come between two frames
      game.paint();
      // At a new size the picture worker scales the background, and its picture replaces the
      // stand-in with one more paint: compared is what shows once it has.
      game->pictures().settle();
      game.paint();
      SDL_Surface* shown = game.window.last_frame();
      ASSERT_NE(shown, nullptr);
      scene::SurfacePtr kept(SDL_DuplicateSurface(shown));
      game.send({.kind = platform::EventKind::Exposed});
      ASSERT_TRUE(game.paint());
      ASSERT_EQ(game.window.last_presented, (std::vector<platform::Rect>{{0, 0, shown->w, shown->h}}));
      shown = game.window.last_frame();
      ASSERT_EQ(shown->w, kept->w);
      ASSERT_EQ(shown->h, kept->h);
      for (int y = 0; y < shown->h; ++y) {
        const auto* a = static_cast<const std::uint8_t*>(kept->pixels) + static_cast<std::ptrdiff_t>(y) * kept->pitch;
        const auto* b = static_cast<const std::uint8_t*>(shown->pixels) + static_cast<std::ptrdiff_t>(y) * shown->pitch;
        ASSERT_EQ(std::memcmp(a, b, static_cast<std::size_t>(shown->w) * 4), 0)
            << "row " << y << " after step " << step;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, ChangedRectangles, ::testing::Values(1, 2));

// A sprite that moves every 3 ms, far more often than the display refreshes.
struct Pacing : ::testing::TestWithParam<double>, za_test::Toolkit {
  scene::Image sprite{form, "Sprite"};
  scene::Timer mover{form, "Mover"};
  std::vector<std::uint64_t> moved_at;

  void SetUp() override {
    window.set_refresh_period_ms(GetParam());
    scene::SurfacePtr s = scene::make_surface(8, 8);
    SDL_FillRect(s.get(), nullptr, 0xFFFFFFFFu);
    sprite.Picture = scene::Picture(std::move(s));
    sprite.Width = sprite.Height = 8;
    mover.Interval = 3;
    mover.OnTimer = [this] {
      sprite.Left = (sprite.Left + 1) % 600;
      moved_at.push_back(form.now());  // the moment it fell due, on the form's clock
    };
    form.finish_creation();
  }
};

TEST_P(Pacing, AtMostOnePresentPerRefreshAndNoChangeWaitsLongerThanOne) {
  const double period = GetParam();
  mover.Enabled = true;
  while (window.now_ms() < 2000) form.turn();
  const auto& presents = window.present_times;
  ASSERT_GT(presents.size(), 2u);
  for (std::size_t i = 1; i < presents.size(); ++i)
    EXPECT_LT(std::floor(static_cast<double>(presents[i - 1]) / period),
              std::floor(static_cast<double>(presents[i]) / period))
        << "two presents in one refresh period, at " << presents[i - 1] << " and " << presents[i] << " ms";
  EXPECT_GE(static_cast<double>(presents.size()), 2000 / period - 1);
  for (const std::uint64_t change : moved_at) {
    if (change > presents.back()) break;
    const auto shown = std::lower_bound(presents.begin(), presents.end(), change);
    EXPECT_LE(static_cast<double>(*shown - change), std::ceil(period)) << "the move at " << change << " ms waited";
  }
  // The timer itself kept its exact period while the presents were paced.
  ASSERT_GE(moved_at.size(), 2000u / 3u);
  for (std::size_t i = 0; i < moved_at.size(); ++i) EXPECT_EQ(moved_at[i], 3 * (i + 1));
}

TEST_P(Pacing, AChangeAfterAQuietSpellIsPresentedAtOnce) {
  form.turn();
  ASSERT_EQ(window.presents, 1);
  window.set_time(5000);
  sprite.Left = 40;
  form.turn();
  ASSERT_EQ(window.presents, 2);
  EXPECT_EQ(window.present_times.back(), 5000u);
  EXPECT_EQ(form.next_deadline(), std::nullopt);  // nothing waits, so nothing wakes the loop
}

INSTANTIATE_TEST_SUITE_P(RefreshRates, Pacing, ::testing::Values(1000.0 / 60.0, 10.0, 1000.0 / 144.0, 1000.0 / 30.0));

// Pictures decoded ahead on the worker: what is asked for later is the same picture, a file
// changed or broken in between is read again, and a failure still comes at the ask.
struct Prefetch : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("za-prefetch-" + std::to_string(::getpid()));
  void SetUp() override {
    std::filesystem::create_directories(dir);
    for (const char* name : {"Mission.Bmp", "BG1.jpg"})
      std::filesystem::copy_file(za_test::game_dir() / name, dir / name);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static bool same_pixels(const scene::Picture& a, const scene::Picture& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
      if (std::memcmp(static_cast<const std::uint8_t*>(a.surface()->pixels) +
                          static_cast<std::ptrdiff_t>(y) * a.surface()->pitch,
                      static_cast<const std::uint8_t*>(b.surface()->pixels) +
                          static_cast<std::ptrdiff_t>(y) * b.surface()->pitch,
                      static_cast<std::size_t>(a.width()) * 4) != 0)
        return false;
    return true;
  }
};

TEST_F(Prefetch, APictureDecodedAheadIsThePictureTheFileHolds) {
  scene::PicturePrefetch pictures;
  pictures.ahead(dir, {"MISSION.BMP", "bg1.jpg"});
  pictures.settle();
  const scene::Picture mission = pictures.load(dir, "Mission.Bmp");
  const scene::Picture bg = pictures.load(dir, "BG1.jpg");
  EXPECT_EQ(pictures.hits(), 2);
  EXPECT_TRUE(same_pixels(mission, scene::load_picture(dir, "Mission.bmp")));
  EXPECT_TRUE(same_pixels(bg, scene::load_picture(dir, "BG1.jpg")));
  // Taken once: asked again it is read from the file.
  pictures.load(dir, "Mission.bmp");
  EXPECT_EQ(pictures.hits(), 2);
}

TEST_F(Prefetch, AFirstFramesPicturesAreKeptUntilAskedForAndWhileHeldNothingIsReadAhead) {
  scene::PicturePrefetch pictures;
  pictures.first(dir, {"Mission.Bmp"});
  pictures.first(data::ViperImages(), ".bmp");
  pictures.hold();
  pictures.ahead(dir, {"BG1.jpg"});  // what follows, asked for before the first frame is on screen
  pictures.settle();
  // The first frame's pictures are made while held, and asking ahead drops neither.
  EXPECT_TRUE(same_pixels(pictures.load(dir, "MISSION.BMP"), scene::load_picture(dir, "Mission.Bmp")));
  const scene::Picture viper = scene::decode_picture(data::ViperImages(), ".bmp");
  EXPECT_TRUE(same_pixels(pictures.built_in(data::ViperImages(), ".bmp"), viper));
  EXPECT_EQ(pictures.hits(), 2);
  // Nothing else was read while held: asked for now, it is read there and then.
  EXPECT_TRUE(same_pixels(pictures.load(dir, "BG1.jpg"), scene::load_picture(dir, "BG1.jpg")));
  EXPECT_EQ(pictures.hits(), 2);
  // Let go, the worker reads ahead again; a built-in picture is taken once, then decoded anew.
  pictures.ahead(dir, {"BG1.jpg"});
  pictures.go();
  pictures.settle();
  pictures.load(dir, "BG1.jpg");
  EXPECT_TRUE(same_pixels(pictures.built_in(data::ViperImages(), ".bmp"), viper));
  EXPECT_EQ(pictures.hits(), 3);
}

TEST_F(Prefetch, AFileChangedOrBrokenAfterDecodingIsReadAgainWhenAskedFor) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    bool fails;
  };
  const Case cases[] = {
      {"replaced by another picture",
       [&](const auto& f) {
         std::filesystem::copy_file(za_test::game_dir() / "BG2.jpg", f,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       false},
      {"removed", [](const auto& f) { std::filesystem::remove(f); }, true},
      {"cut short", [](const auto& f) { std::filesystem::resize_file(f, 4000); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::copy_file(za_test::game_dir() / "BG1.jpg", dir / "BG1.jpg",
                               std::filesystem::copy_options::overwrite_existing);
    scene::PicturePrefetch pictures;
    pictures.ahead(dir, {"BG1.jpg"});
    pictures.ahead(dir, {"BG1.jpg"});  // the same list again changes nothing
    pictures.settle();
    std::filesystem::last_write_time(dir / "BG1.jpg",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    c.change(dir / "BG1.jpg");
    if (c.fails) {
      try {
        pictures.load(dir, "BG1.jpg");
        ADD_FAILURE() << "no failure";
      } catch (const scene::PictureError& e) {
        EXPECT_NE(std::string(e.what()).find("\"BG1.jpg\""), std::string::npos) << e.what();
      }
    } else {
      EXPECT_TRUE(same_pixels(pictures.load(dir, "BG1.jpg"), scene::load_picture(za_test::game_dir(), "BG2.jpg")));
    }
    EXPECT_EQ(pictures.hits(), 0);
  }
}

TEST_F(Prefetch, APictureThatCannotBeDecodedFailsOnlyWhenAskedFor) {
  std::filesystem::resize_file(dir / "BG1.jpg", 4000);
  scene::PicturePrefetch pictures;
  pictures.ahead(dir, {"BG1.jpg", "Nowhere.jpg"});
  EXPECT_THROW(pictures.load(dir, "BG1.jpg"), scene::PictureError);
  EXPECT_THROW(pictures.load(dir, "Nowhere.jpg"), scene::PictureError);
}

}  // namespace
