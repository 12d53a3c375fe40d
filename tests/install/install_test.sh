#!/usr/bin/env bash
# Installs the built game into a scratch prefix, checks what lands where, starts the
# installed launcher from an unrelated directory in a private X server, and packs a .deb.
set -euo pipefail
build=${1:?usage: install_test.sh <build dir>}
work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
game_dir=$(dirname "$(find "$work/prefix" -name Zorvan_Attack -type f | head -n1)")
[ -x "$game_dir/Zorvan_Attack" ] || fail "no program installed"
for f in ZorvanAttack.bmp Mission.Bmp HUD_Standby.bmp HUD_Playing.bmp Viper1.jpg Viper2.jpg Viper3.jpg \
         BG1.jpg BG2.jpg BG3.jpg GameOver.jpg GameOverHS.jpg \
         MainTheme.mp3 LaunchVipers.mp3 InGame.mp3 GameOver.mp3 Explosion.mp3 Mine_Black.avi; do
  [ -f "$game_dir/$f" ] || fail "$f is not next to the installed program"
done
[ -x "$work/prefix/bin/zorvan-attack" ] || fail "no launcher in bin/"
grep -q '^Exec=zorvan-attack$' "$work/prefix/share/applications/zorvan-attack.desktop" || fail "desktop entry"
[ -f "$work/prefix/share/icons/hicolor/32x32/apps/zorvan-attack.png" ] || fail "icon"

# The installed game starts from any current directory and keeps running.
if command -v Xvfb >/dev/null; then
  display=""
  for n in $(seq 140 199); do
    if [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || fail "no free X display"
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  (cd / && DISPLAY=$display SDL_AUDIODRIVER=dummy exec "$work/prefix/bin/zorvan-attack" >"$work/game.log" 2>&1) &
  game_pid=$!
  sleep 3
  kill -0 "$game_pid" 2>/dev/null || { cat "$work/game.log"; fail "the installed game did not keep running"; }
  if grep -qi 'cannot' "$work/game.log"; then cat "$work/game.log"; fail "the installed game reported a problem"; fi
  kill "$game_pid"; wait "$game_pid" 2>/dev/null || true; game_pid=""
fi

# The Debian package holds the same layout under /usr.
if command -v dpkg-deb >/dev/null; then
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
  deb=$(ls "$work"/*.deb | head -n1)
  contents=$(dpkg-deb -c "$deb")
  for f in ./usr/bin/zorvan-attack /Zorvan_Attack /Mine_Black.avi /MainTheme.mp3 \
           ./usr/share/applications/zorvan-attack.desktop ./usr/share/icons/hicolor/32x32/apps/zorvan-attack.png; do
    grep -q -- "$f" <<<"$contents" || fail "$f missing from the package"
  done
  dpkg-deb -f "$deb" Depends | grep -q libmpg123 || fail "the package does not depend on libmpg123"
fi
echo "install layout, launcher and package ok"
