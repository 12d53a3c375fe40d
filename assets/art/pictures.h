// The pictures the game loads from its directory: title, briefing, status strips, the launch
// countdown and the game-over screens (the battle backgrounds live in space.h).
#pragma once

#include "assets/art/art.h"

namespace art {

// Where the game draws its own numbers and the mine clip over the status strip, and where the
// launch button's click target sits: the strip's art must line up with these.
struct Box {
  int x, y, w, h;
};
inline constexpr Box kLevelLabel{5, 10, 120, 25};
inline constexpr Box kScoreLabel{144, 10, 120, 25};
inline constexpr Box kHighScoreLabel{279, 10, 120, 25};
inline constexpr Box kMineSocket{427, 14, 32, 32};
inline constexpr Box kLaunchButton{511, 12, 105, 32};
inline constexpr Rgb kNumberColour = rgb8(192, 220, 192);

// The status strip the game was laid out on, 640 x 60, and the same strip widened: the first 640
// columns unchanged and the console carried on to `width`.
inline constexpr int kConsoleWidth = 3840;
// At `scale` 2 or 3: the same strip drawn with that many pixels per unit, for a high-density window.
Image hud_strip(bool playing, int width, int scale = 1);
Image hud_strip(bool playing);
Image hud_strip_at(bool playing, int scale);
// The play area's pictures, 640 x 400 drawing units at `scale` pixels each: at 1 the pictures
// themselves, at 2 and 3 their sharper copies, the same drawing at more pixels and not the small
// one enlarged.
Image title_picture(Scale scale = {});
Image mission_picture(Scale scale = {});
Image countdown_picture(int n, Scale scale = {});
Image game_over_picture(bool new_high_score, Scale scale = {});

}  // namespace art
