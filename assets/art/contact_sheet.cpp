// The contact sheet: reads back what make_art wrote and lays it all out on one PNG, pictures at
// half size with a corner of each beside its sharper copies, status strips at full size (also with sample numbers in the game's own font),
// the strips and status strips at 1x, 2x and 3x side by side as a high-density desktop shows them, and
// every strip frame enlarged over a checkerboard so the transparent black shows as holes.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "assets/art/catalogue.h"
#include "assets/art/craft.h"
#include "assets/art/image_io.h"
#include "assets/art/pictures.h"
#include "assets/art/standout.h"

namespace art {

namespace {

constexpr int kSheetW = 1360;
constexpr int kMargin = 16;

struct Sheet {
  Canvas canvas{kSheetW, 12000};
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

// The same corner of each stretched picture from the picture itself and from its sharper copies,
// all shown at three times the picture's size (the smaller ones enlarged pixel by pixel), side by
// side: the copies are the same drawing with more pixels, not the small one blown up.
void sharper_copies(Sheet& s, const std::string& game_dir) {
  heading(s, "Sharper copies: a corner of each stretched picture at 1x, 2x and 3x, all shown at 3x");
  constexpr int kCropW = 140, kCropH = 80;  // in the picture's own pixels
  struct Corner {
    const char* name;
    int x, y;
  };
  const Corner corners[] = {{"ZorvanAttack.bmp", 170, 30},   {"Mission.Bmp", 40, 86},     {"Viper3.jpg", 460, 150},
                            {"Viper1.jpg", 250, 200},        {"BG1.jpg", 300, 150},       {"BG2.jpg", 60, 50},
                            {"BG3.jpg", 200, 120},           {"GameOverHS.jpg", 250, 120}, {"GameOver.jpg", 250, 200},
                            {"Viper2.jpg", 30, 140}};
  for (const Corner& c : corners) {
    double x = kMargin;
    for (const int scale : {1, 2, 3}) {
      const std::string file = scale == 1 ? c.name : sharper_name(c.name, scale);
      const Image img = read_picture(game_dir + "/" + file);
      blit(s.cr(), crop(img, c.x * scale, c.y * scale, kCropW * scale, kCropH * scale), x, s.y, 3.0 / scale);
      label(s.cr(), file + "  " + std::to_string(img.w) + " x " + std::to_string(img.h), x, s.y + kCropH * 3 + 3);
      x += kCropW * 3 + kMargin;
    }
    s.y += kCropH * 3 + 26;
  }
}

// The art a high-density desktop shows: frames of each strip and a corner of the status strip at
// 1x, 2x and 3x side by side, all shown at the same size (the smaller ones enlarged pixel by
// pixel): the same drawing with more pixels, not the small one blown up.
void dense_copies(Sheet& s, const std::string& game_dir, const std::string& data_dir) {
  heading(s, "High-density art: 1x, 2x and 3x side by side, all shown at the same size");
  struct Piece {
    const char* file;
    bool built_in;
    int x, y, w, h;  // the part shown, in the 1x picture's pixels
    int zoom;        // of the 1x part
  };
  const Piece pieces[] = {
      {"ViperImages.bmp", true, 0, 0, 32, 32, 6},      {"ViperImages.bmp", true, 96, 0, 32, 32, 6},
      {"ZorvanImages.bmp", true, 0, 0, 32, 32, 6},     {"ZorvanImages.bmp", true, 160, 0, 32, 32, 6},
      {"MineImages.bmp", true, 0, 0, 20, 20, 6},       {"MineImages.bmp", true, 200, 0, 20, 20, 6},
      {"ExplodeImages.bmp", true, 384, 0, 64, 96, 3},  {"ExplodeImages.bmp", true, 640, 0, 64, 96, 3},
      {"HUD_Standby.bmp", false, 0, 0, 140, 60, 3},    {"HUD_Playing.bmp", false, 480, 0, 160, 60, 2},
  };
  double x = kMargin, row_h = 0;
  for (const Piece& p : pieces) {
    const double w = 3 * (p.w * p.zoom + 6) + kMargin;
    if (x + w > kSheetW) {
      x = kMargin;
      s.y += row_h + 24;
      row_h = 0;
    }
    for (const int scale : {1, 2, 3}) {
      const std::string file = scale == 1 ? p.file : sharper_name(p.file, scale);
      const Image img = read_picture((scale == 1 && p.built_in ? data_dir : game_dir) + "/" + file);
      const Image part = crop(img, p.x * scale, p.y * scale, p.w * scale, p.h * scale);
      checker(s.cr(), x, s.y, p.w * p.zoom, p.h * p.zoom);
      blit(s.cr(), p.built_in ? keyed(part) : part, x, s.y, double(p.zoom) / scale);
      label(s.cr(), file, x, s.y + p.h * p.zoom + 3);
      x += p.w * p.zoom + 6;
    }
    x += kMargin;
    row_h = std::max(row_h, double(p.h * p.zoom));
  }
  s.y += row_h + 30;
}

void strips_of_status(Sheet& s, const std::string& game_dir, const std::string& data_dir) {
  heading(s, "Status strips (full size; lower row with sample numbers)");
  const std::string names[] = {game_dir + "/HUD_Standby.bmp", game_dir + "/HUD_Playing.bmp",
                               data_dir + "/HUD_Design.bmp"};
  const char* titles[] = {"HUD_Standby.bmp", "HUD_Playing.bmp", "HUD_Design.bmp"};
  for (int i = 0; i < 3; ++i) {
    const Image whole = read_picture(names[i]);
    const Image img = crop(whole, 0, 0, std::min(whole.w, 640), whole.h);
    const double x = kMargin + (i % 2) * (640 + kMargin);
    const double y = s.y + (i / 2) * 2 * 84;
    blit(s.cr(), img, x, y, 1);
    label(s.cr(), titles[i], x, y + 62);
    blit(s.cr(), img, x, y + 84, 1);
    sample_numbers(s.cr(), x, y + 84);
  }
  s.y += 4 * 84 + 8;
  // What a wider window shows beside the first 640 columns, in rows the sheet's width.
  const Image wide = read_picture(names[0]);
  constexpr int kRow = 1280;
  label(s.cr(),
        "HUD_Standby.bmp whole, " + std::to_string(wide.w) + " x " + std::to_string(wide.h) + " in rows of " +
            std::to_string(kRow) + " (HUD_Playing.bmp is the same beyond its button)",
        kMargin, s.y);
  s.y += 18;
  for (int x = 0; x < wide.w; x += kRow) {
    blit(s.cr(), crop(wide, x, 0, std::min(kRow, wide.w - x), wide.h), kMargin, s.y, 1);
    s.y += wide.h + 6;
  }
  s.y += 8;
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
  for (const auto& [name, zoom] :
       {std::pair<const char*, int>{"Icon.bmp", 4}, {"zorvan-attack.png", 4}, {"zorvan-attack-64.png", 2}}) {
    const Image img = read_picture(data_dir + "/" + name);
    checker(s.cr(), x, s.y, img.w * zoom, img.h * zoom);
    blit(s.cr(), img, x, s.y, zoom);
    blit(s.cr(), img, x + img.w * zoom + 10, s.y, 1);
    label(s.cr(), name, x, s.y + img.h * zoom + 4);
    x += img.w * zoom + img.w + 40;
  }
  s.y += 128 + 30;
}

RgbImage rgb_of(const Image& img) {
  RgbImage out(img.w, img.h);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) std::copy_n(img.at(x, y), 3, out.at(x, y));
  return out;
}

void frame_box(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  set(cr, c, 0.9);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

std::string percent(double share) { return std::to_string(int(std::lround(share * 100))) + " %"; }

// The sprites as a player meets them: each background at full size with the ship and the enemy
// where they stand out least (their hardest place and heading by the stand-out measure), a mine
// and the explosion at its peak; beside it both hardest places enlarged three times.
void in_battle(Sheet& s, const std::string& game_dir, const std::string& data_dir) {
  heading(s, "In battle: ship and enemy at their hardest places (share of pixels with a colour of their own)");
  const Image viper = read_picture(data_dir + "/ViperImages.bmp");
  const Image zorvan = read_picture(data_dir + "/ZorvanImages.bmp");
  const Image mine = read_picture(data_dir + "/MineImages.bmp");
  const Image boom = read_picture(data_dir + "/ExplodeImages.bmp");
  const RgbImage viper_rgb = rgb_of(viper), zorvan_rgb = rgb_of(zorvan);
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "BG" + std::to_string(n) + ".jpg";
    const Image bg = read_picture(game_dir + "/" + name);
    const RgbImage bg_rgb = rgb_of(bg);
    const Standing ship = hardest_place(bg_rgb, viper_rgb, 32);
    const Standing enemy = hardest_place(bg_rgb, zorvan_rgb, 32);
    // The full scene, and each craft alone on the sky for its close-up.
    Canvas scene(bg), ship_only(bg), enemy_only(bg);
    blit(scene.cr(), keyed(crop(mine, 0, 0, 20, 20)), 40, 40, 1);
    blit(scene.cr(), keyed(crop(boom, 5 * 64, 0, 64, 96)), 540, 20, 1);
    for (cairo_t* cr : {scene.cr(), ship_only.cr()})
      blit(cr, keyed(crop(viper, ship.frame * 32, 0, 32, 32)), ship.x, ship.y, 1);
    for (cairo_t* cr : {scene.cr(), enemy_only.cr()})
      blit(cr, keyed(crop(zorvan, enemy.frame * 32, 0, 32, 32)), enemy.x, enemy.y, 1);
    blit(s.cr(), scene.pixels(), kMargin, s.y, 1);
    frame_box(s.cr(), kMargin + ship.x - 32, s.y + ship.y - 32, 96, 96, ink::livery);
    frame_box(s.cr(), kMargin + enemy.x - 32, s.y + enemy.y - 32, 96, 96, ink::zorvan_light);
    label(s.cr(), name, kMargin, s.y + 404);
    const std::tuple<const Standing*, const Canvas*, const char*> zooms[] = {{&ship, &ship_only, "ship"},
                                                                             {&enemy, &enemy_only, "enemy"}};
    double x = kMargin + 640 + kMargin;
    for (const auto& [at, alone, who] : zooms) {
      const int cx = std::clamp(at->x - 32, 0, 640 - 96), cy = std::clamp(at->y - 32, 0, 400 - 96);
      blit(s.cr(), crop(alone->pixels(), cx, cy, 96, 96), x, s.y, 3);
      label(s.cr(),
            std::string(who) + " heading " + std::to_string(at->frame) + " at " + std::to_string(at->x) + ", " +
                std::to_string(at->y) + ": " + percent(at->share),
            x, s.y + 292);
      x += 288 + kMargin;
    }
    s.y += 424;
  }
}

}  // namespace

void contact_sheet(const std::string& out_png, const std::string& game_dir, const std::string& data_dir) {
  Sheet s;
  set(s.cr(), rgb8(22, 24, 32));
  cairo_paint(s.cr());
  label(s.cr(), "Zorvan Attack \u2014 contact sheet", kMargin, s.y, 24, rgb8(255, 255, 255));
  s.y += 40;
  pictures(s, game_dir);
  sharper_copies(s, game_dir);
  strips_of_status(s, game_dir, data_dir);
  dense_copies(s, game_dir, data_dir);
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
