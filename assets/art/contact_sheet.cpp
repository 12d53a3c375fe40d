// The contact sheet: reads back what make_art wrote and lays it all out on one PNG, pictures at
// half size, status strips at full size (also with sample numbers in the game's own font), and
// every strip frame enlarged over a checkerboard so the transparent black shows as holes.
#include <algorithm>
#include <cmath>
#include <string>

#include "catalogue.h"
#include "image_io.h"
#include "pictures.h"

namespace art {

namespace {

constexpr int kSheetW = 1360;
constexpr int kMargin = 16;

struct Sheet {
  Canvas canvas{kSheetW, 5200};
  double y = kMargin;
  cairo_t* cr() const { return canvas.cr(); }
};

Image crop(const Image& src, int x0, int y0, int w, int h) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::copy_n(src.at(x0 + x, y0 + y), 4, out.at(x, y));
  return out;
}

// Black becomes see-through, the way the game shows a sprite.
Image keyed(Image img) {
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      std::uint8_t* p = img.at(x, y);
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) p[3] = 0;
    }
  return img;
}

void checker(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  set(cr, rgb8(46, 52, 68));
  cairo_paint(cr);
  set(cr, rgb8(70, 78, 98));
  for (int j = 0; j * 8 < h; ++j)
    for (int i = 0; i * 8 < w; ++i)
      if ((i + j) % 2) cairo_rectangle(cr, x + i * 8, y + j * 8, 8, 8);
  cairo_fill(cr);
  cairo_restore(cr);
}

void blit(cairo_t* cr, const Image& img, double x, double y, double zoom) {
  Canvas src(img);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, zoom, zoom);
  cairo_set_source_surface(cr, src.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), zoom >= 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void label(cairo_t* cr, const std::string& s, double x, double y, double px = 11, Rgb c = rgb8(200, 210, 230)) {
  const Text t(cr, s, {px, px > 12});
  t.fill(x, y, c);
}

void heading(Sheet& s, const std::string& title) {
  s.y += 8;
  label(s.cr(), title, kMargin, s.y, 18, rgb8(110, 225, 255));
  s.y += 30;
}

void sample_numbers(cairo_t* cr, double x, double y) {
  const std::pair<Box, const char*> numbers[] = {
      {kLevelLabel, "12"}, {kScoreLabel, "48250"}, {kHighScoreLabel, "125730"}};
  for (const auto& [box, text] : numbers) {
    const Text t(cr, text, {21, true});
    t.fill(x + box.x + (box.w - t.width()) / 2, y + box.y + (box.h - t.height()) / 2, kNumberColour);
  }
}

void pictures(Sheet& s, const std::string& game_dir) {
  heading(s, "Pictures (half size)");
  int col = 0;
  for (const Entry& e : catalogue()) {
    if (e.in_data_dir || e.name.starts_with("HUD_")) continue;
    const Image img = read_picture(game_dir + "/" + e.name);
    const double x = kMargin + col * (320 + kMargin);
    blit(s.cr(), img, x, s.y, 0.5);
    label(s.cr(), e.name + "  " + std::to_string(img.w) + " x " + std::to_string(img.h), x, s.y + 203);
    if (++col == 4) {
      col = 0;
      s.y += 230;
    }
  }
  if (col) s.y += 230;
}

void strips_of_status(Sheet& s, const std::string& game_dir, const std::string& data_dir) {
  heading(s, "Status strips (full size; lower row with sample numbers)");
  const std::string names[] = {game_dir + "/HUD_Standby.bmp", game_dir + "/HUD_Playing.bmp",
                               data_dir + "/HUD_Design.bmp"};
  const char* titles[] = {"HUD_Standby.bmp", "HUD_Playing.bmp", "HUD_Design.bmp"};
  for (int i = 0; i < 3; ++i) {
    const Image img = read_picture(names[i]);
    const double x = kMargin + (i % 2) * (640 + kMargin);
    const double y = s.y + (i / 2) * 2 * 84;
    blit(s.cr(), img, x, y, 1);
    label(s.cr(), titles[i], x, y + 62);
    blit(s.cr(), img, x, y + 84, 1);
    sample_numbers(s.cr(), x, y + 84);
  }
  s.y += 4 * 84 + 8;
}

void frames(Sheet& s, const std::string& data_dir, const Entry& e, int zoom, int per_row) {
  heading(s, e.name + "  (" + std::to_string(e.frames.frames) + " frames of " + std::to_string(e.frames.frame_w) +
                 " x " + std::to_string(e.frames.frame_h) + ", x" + std::to_string(zoom) + ")");
  const Image strip = read_picture(data_dir + "/" + e.name);
  const int cell_w = e.frames.frame_w * zoom, cell_h = e.frames.frame_h * zoom;
  const int gap = (kSheetW - 2 * kMargin - per_row * cell_w) / std::max(1, per_row - 1);
  for (int k = 0; k < e.frames.frames; ++k) {
    const double x = kMargin + (k % per_row) * (cell_w + gap);
    const double y = s.y + (k / per_row) * (cell_h + 22);
    checker(s.cr(), x, y, cell_w, cell_h);
    blit(s.cr(), keyed(crop(strip, k * e.frames.frame_w, 0, e.frames.frame_w, e.frames.frame_h)), x, y, zoom);
    label(s.cr(), std::to_string(k), x + 2, y + cell_h + 3);
  }
  s.y += ((e.frames.frames + per_row - 1) / per_row) * (cell_h + 22) + 6;
}

void icons(Sheet& s, const std::string& data_dir) {
  heading(s, "Icon.bmp x4, zorvan-attack.png x4, zorvan-attack-64.png x2");
  double x = kMargin;
  for (const auto& [name, zoom] : {std::pair<const char*, int>{"Icon.bmp", 4}, {"zorvan-attack.png", 4},
                                   {"zorvan-attack-64.png", 2}}) {
    const Image img = read_picture(data_dir + "/" + name);
    checker(s.cr(), x, s.y, img.w * zoom, img.h * zoom);
    blit(s.cr(), img, x, s.y, zoom);
    blit(s.cr(), img, x + img.w * zoom + 10, s.y, 1);
    label(s.cr(), name, x, s.y + img.h * zoom + 4);
    x += img.w * zoom + img.w + 40;
  }
  s.y += 128 + 30;
}

// The sprites as a player meets them: keyed over each battle background, at twice their size.
void in_battle(Sheet& s, const std::string& game_dir, const std::string& data_dir) {
  heading(s, "In battle: sprites keyed over each background (x2)");
  const Image viper = read_picture(data_dir + "/ViperImages.bmp");
  const Image zorvan = read_picture(data_dir + "/ZorvanImages.bmp");
  const Image mine = read_picture(data_dir + "/MineImages.bmp");
  const Image boom = read_picture(data_dir + "/ExplodeImages.bmp");
  for (int n = 1; n <= 3; ++n) {
    const Image bg = read_picture(game_dir + "/BG" + std::to_string(n) + ".jpg");
    Canvas scene(crop(bg, 200, 150, 210, 100));
    blit(scene.cr(), keyed(crop(viper, 32, 0, 32, 32)), 20, 40, 1);
    blit(scene.cr(), keyed(crop(zorvan, 6 * 32, 0, 32, 32)), 80, 20, 1);
    blit(scene.cr(), keyed(crop(mine, 0, 0, 20, 20)), 60, 70, 1);
    blit(scene.cr(), keyed(crop(boom, 6 * 64, 0, 64, 96)), 130, 2, 1);
    const double x = kMargin + (n - 1) * (420 + kMargin);
    blit(s.cr(), scene.pixels(), x, s.y, 2);
    label(s.cr(), "BG" + std::to_string(n) + ".jpg", x, s.y + 204);
  }
  s.y += 230;
}

}  // namespace

void contact_sheet(const std::string& out_png, const std::string& game_dir, const std::string& data_dir) {
  Sheet s;
  set(s.cr(), rgb8(22, 24, 32));
  cairo_paint(s.cr());
  label(s.cr(), "Zorvan Attack \u2014 contact sheet", kMargin, s.y, 24, rgb8(255, 255, 255));
  s.y += 40;
  pictures(s, game_dir);
  strips_of_status(s, game_dir, data_dir);
  for (const Entry& e : catalogue()) {
    if (e.frames.frames == 0) continue;
    const int zoom = e.frames.frame_w <= 32 ? 4 : 2;
    const int per_row = std::min(e.frames.frames, (kSheetW - 2 * kMargin + 6) / (e.frames.frame_w * zoom + 6));
    frames(s, data_dir, e, zoom, per_row);
  }
  in_battle(s, game_dir, data_dir);
  icons(s, data_dir);
  const int h = int(std::ceil(s.y + kMargin));
  write_png(out_png, crop(s.canvas.pixels(), 0, 0, kSheetW, h));
}

}  // namespace art
