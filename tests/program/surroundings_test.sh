#!/usr/bin/env bash
# Without a display the game says so and exits non-zero at once, instead of running unseen;
# without a sound device it warns once and plays silent.
set -euo pipefail
game_dir=${1:?usage: surroundings_test.sh <game dir>}
log=$(mktemp)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$log" >&2; exit 1; }

cd "$game_dir"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 ./Zorvan_Attack >"$log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "started without a display"
[ "$status" -ne 124 ] || fail "hung without a display"
grep -q "no display" "$log" || fail "did not say there is no display"

command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
display=""
for n in $(seq 200 259); do [ ! -e "/tmp/.X$n-lock" ] && { display=":$n"; break; }; done
[ -n "$display" ] || fail "no free X display"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY=$display SDL_AUDIODRIVER=no-such-device ./Zorvan_Attack >"$log" 2>&1 &
game_pid=$!
sleep 2
kill -0 "$game_pid" 2>/dev/null || fail "did not keep running without a sound device"
[ "$(grep -c 'no sound device' "$log")" -eq 1 ] || fail "did not warn once about the missing sound device"
echo "no display: refused; no sound device: silent"
