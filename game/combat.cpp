// Combat: the heading quantiser, enemy spawning, flying the ship with the mouse, the enemy
// craft, mines and explosions.
#include <algorithm>
#include <cmath>

#include "game/rules.h"
#include "game/zorvan_attack.h"

// The frame pointing from (X2, Y2) towards (X1, Y1). Instead of an arctangent it folds the
// squared cosine of the direction into a clockwise pseudo-angle in [0, 4), which gives the
// straight directions 60° sectors and the diagonals 30°. Callers never ask for a zero
// displacement; if one does, the answer is -1, which no strip holds.
int TForm1::HeadingIndex(int X1, int Y1, int X2, int Y2) const {
  const double dx = static_cast<double>(X1) - X2;
  const double dy = static_cast<double>(Y2) - Y1;  // upward
  if (dx == 0 && dy == 0) return -1;
  double c = dx * dx / (dx * dx + dy * dy);
  if (dx > 0 && dy < 0) c = 2 - c;
  if (dx < 0 && dy >= 0) c = 4 - c;
  if (dx <= 0 && dy < 0) c = c + 2;
  return static_cast<int>(std::lround(2 * c)) % 8;
}

void TForm1::SpawnEnemy(scene::Image& Sprite, int Slot) {
  TEnemyState& s = EnemyState[static_cast<std::size_t>(Slot)];
  const int W = Arena.Width;
  s.Y = random(20) + 5;
  s.X = random(std::max(W - 30, 1)) + 10;
  // A play area too narrow for the spawn range still gets its enemy inside it.
  if (W - 30 < 1) s.X = std::clamp(s.X, 0, std::max(0, W - Sprite.Width));
  s.DY = random(15) + 4;
  if (s.X > W / 2)
    s.DX = -random(20);
  else
    s.DX = random(20);
  Sprite.Left = s.X;
  Sprite.Top = s.Y;
  Sprite.Tag = rules::kSpawnDriftTicks;
  Sprite.Visible = true;
}

// ---- the player's ship ----

void TForm1::ArenaMouseMove(int X, int Y) {
  if (Player.Tag == 1) {
    const platform::Point from = ScreenOf(Player.Width / 2, Player.Height / 2);
    const platform::Point to = ScreenOf(Arena.Width - Player.Width / 2, Arena.Height - Player.Height / 2);
    window().confine_pointer({from.x, from.y, to.x - from.x, to.y - from.y});
  } else {
    window().release_pointer();
  }
  Player.Left = X - Player.Width / 2;
  Player.Top = Y - Player.Height / 2;
  if (X != LastMouseX && Y != LastMouseY)
    scene::show_frame(ViperImages, HeadingIndex(X, Y, LastMouseX, LastMouseY), TempViper, Player);
  MoveCount = (MoveCount + 1) % 10;
  if (MoveCount == 0) {
    LastMouseX = X;
    LastMouseY = Y;
  }
}

// A pointer that outruns the ship (or comes back from outside) is pulled back to the ship.
void TForm1::ArenaMouseEnter() {
  if (Arena.Tag == 0 && ZorvanTimer1.Enabled) {
    window().warp_pointer(ScreenOf(Player.Left, Player.Top));
    Arena.Tag = 1;
  }
}

void TForm1::ArenaMouseLeave() { Arena.Tag = 0; }

// ---- the enemy craft ----

struct TForm1::EnemyRole {
  scene::Image& E;
  scene::Timer& timer;
  int slot;
  scene::Image& other;
  scene::Image& scratch;
  int speed;
  int (*drift_decrease)(int tag);  // the new drift counter after one drifting tick
};

namespace {

bool hits(const scene::Image& a, const scene::Image& b) {
  const platform::Size o = platform::overlap(a.BoundsRect(), b.BoundsRect());
  return o.w > rules::kHitOverlap && o.h > rules::kHitOverlap;
}

int zorvan2_drift(int tag) {
  return tag > rules::kFastDriftAbove ? tag - rules::kFastDriftStep : tag - rules::kSlowDriftStep;
}

int zorvan1_drift(int tag) { return zorvan2_drift(tag - 1); }

}  // namespace

void TForm1::ZorvanTimer1Timer() {
  EnemyTick({Zorvan1, ZorvanTimer1, 1, Zorvan2, TempZorvan1, rules::Zorvan1Speed(Level.Tag), zorvan1_drift});
}

void TForm1::ZorvanTimer2Timer() {
  EnemyTick({Zorvan2, ZorvanTimer2, 2, Zorvan1, TempZorvan2, rules::Zorvan2Speed(Level.Tag), zorvan2_drift});
}

// One tick of an enemy, step by step.
void TForm1::EnemyTick(const EnemyRole& r) {
  if (r.E.Tag > 0) {
    EnemyDrift(r);  // 1. move: drift while the drift lasts, then chase
  } else {
    EnemyChase(r);
    if (r.other.Visible) EnemyDart(r);  // 2. dart away from the other craft when close
  }
  EnemyKeepInside(r.E);               // 3. bound
  EnemyFaceShip(r);                   // 4. face
  EnemyMeetMine(r);                   // 5. the mine
  if (hits(r.E, Player)) GameOver();  // 6. the ship, where the enemy is now
}

void TForm1::EnemyDrift(const EnemyRole& r) {
  const TEnemyState& s = EnemyState[static_cast<std::size_t>(r.slot)];
  r.E.Left += s.DX;
  r.E.Top += s.DY;
  r.E.Tag = r.drift_decrease(r.E.Tag);
}

void TForm1::EnemyChase(const EnemyRole& r) {
  scene::Image& E = r.E;
  const int v = r.speed;
  if (E.Left < Player.Left) E.Left += v;
  if (E.Left > Player.Left) E.Left -= v;
  if (E.Top < Player.Top) E.Top += v;
  if (E.Top > Player.Top) E.Top -= v;
}

// Near the other craft on an axis, the enemy takes a new step away from it there; near it on
// both, it drifts off that way for a while.
void TForm1::EnemyDart(const EnemyRole& r) {
  // On one axis: a new step away from the other craft when it is in range there.
  const auto away = [this](int at, int other, std::int32_t& step) {
    if (other < at && at - other < rules::kDartRange) {
      step = -random(rules::kDartSpread) - rules::kDartLeast;
      return true;
    }
    if (other >= at && other - at < rules::kDartRange) {
      step = random(rules::kDartSpread) + rules::kDartLeast;
      return true;
    }
    return false;
  };
  TEnemyState& s = EnemyState[static_cast<std::size_t>(r.slot)];
  const bool near_across = away(r.E.Left, r.other.Left, s.DX);
  const bool near_down = away(r.E.Top, r.other.Top, s.DY);
  if (near_across && near_down) r.E.Tag = r.E.Tag + rules::kDartTicksLeast + random(rules::kDartTicksSpread);
}

// Inside the window's outer size, frame included.
void TForm1::EnemyKeepInside(scene::Image& E) {
  if (E.Left > Width() - E.Width) E.Left = Width() - E.Width;
  if (E.Left < 0) E.Left = 0;
  if (E.Top > Height() - E.Height) E.Top = Height() - E.Height;
  if (E.Top < 0) E.Top = 0;
}

// Towards the ship; sitting exactly on its reference point, the enemy keeps its last frame.
void TForm1::EnemyFaceShip(const EnemyRole& r) {
  const scene::Image& E = r.E;
  const int k = HeadingIndex(Player.Left - Player.Width / 2, Player.Top - Player.Height / 2, E.Left - E.Width / 2,
                             E.Top - E.Height / 2);
  if (k >= 0) scene::show_frame(ZorvanImages, k, r.scratch, r.E);
}

// An enemy on the laid mine blows up with it, and a new one comes in its place.
void TForm1::EnemyMeetMine(const EnemyRole& r) {
  scene::Image& E = r.E;
  if (!Mine.Visible || !hits(E, Mine)) return;
  E.Visible = false;
  r.timer.Enabled = false;
  Mine.Visible = false;
  MineTimer.Enabled = false;
  Explode.Left = E.Left - 16;
  Explode.Top = E.Top - 32;
  Explode.Visible = true;
  ExplodeTimer.Enabled = true;
  Explosion.Seek(0);
  Explosion.Play();
  Score.Tag = Score.Tag + rules::kMineKillBonus;
  SpawnEnemy(E, r.slot);
  r.timer.Enabled = true;
}

// ---- mines and explosions ----

void TForm1::ArenaClick() {
  if (MineAnimate.Tag != 1) return;
  Mine.Left = Player.Left + Player.Width / 2;
  Mine.Top = Player.Top + Player.Height / 2;
  Mine.Visible = true;
  MineTimer.Enabled = true;
  MineAnimate.Visible = false;
  MineAnimate.Tag = 0;
}

void TForm1::MineTimerTimer() {
  const int i = MineTimer.Tag;
  if (i >= 40) {
    MineTimer.Tag = 0;
    return;
  }
  scene::show_frame(MineImages, i, TempMine, Mine);
  MineTimer.Tag = i + 1;
}

void TForm1::ExplodeTimerTimer() {
  const int i = ExplodeTimer.Tag;
  if (i >= 20) {
    ExplodeTimer.Tag = 0;
    ExplodeTimer.Enabled = false;
    Explode.Visible = false;
    return;
  }
  scene::show_frame(ExplodeImages, i, TempExplode, Explode);
  ExplodeTimer.Tag = i + 1;
}
