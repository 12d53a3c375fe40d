#!/usr/bin/env bash
# Without a display the game says so and exits non-zero at once, instead of running unseen,
# and names the display that did not answer; without a sound device it warns once and plays
# silent.
set -euo pipefail
game_dir=${1:?usage: surroundings_test.sh <game dir>}
source "$(dirname "$0")/../private_xvfb.sh"
log=$(mktemp)
clean_up_on_exit "$log"
fail() { echo "FAIL: $*" >&2; cat "$log" >&2; exit 1; }

cd "$game_dir"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 ./Zorvan_Attack >"$log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "started without a display"
[ "$status" -ne 124 ] || fail "hung without a display"
grep -q "no display to open the game window on (is DISPLAY set?)" "$log" || fail "did not say there is no display"

# DISPLAY names a display where no server answers: the message says which.
silent=""
for n in $(seq 6000 6099); do [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] && { silent=":$n"; break; }; done
[ -n "$silent" ] || fail "no unused display number to try"
status=0
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$silent" timeout 10 ./Zorvan_Attack >"$log" 2>&1 || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "with nothing at DISPLAY=$silent: status $status"
grep -q "nothing answers at DISPLAY=$silent" "$log" || fail "did not name the display that did not answer"

command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
start_xvfb || exit 1
DISPLAY=$xvfb_display SDL_AUDIODRIVER=no-such-device ./Zorvan_Attack >"$log" 2>&1 &
game_pid=$!
sleep 2
kill -0 "$game_pid" 2>/dev/null || fail "did not keep running without a sound device"
[ "$(grep -c 'no sound device' "$log")" -eq 1 ] || fail "did not warn once about the missing sound device"
echo "no display, or none answering: refused with its name; no sound device: silent"
