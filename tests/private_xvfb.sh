# Sourced by the shell tests: a private Xvfb for the length of one test.
#   start_xvfb        starts it and sets xvfb_display (":N") and xvfb_pid; fails the test
#                     with a clear message when the server does not come up
#   stop_xvfb         ends it (safe to call twice)
#   clean_up_on_exit PATH...
#                     when the test exits, for whatever reason: ends the game it started (its
#                     pid in game_pid), ends the server, removes PATH...
# The server picks a free display itself and names it only once it accepts connections
# (-displayfd), so no two tests on the machine race for a number and no game is started
# before its server answers. Picking a number by its lock file and waiting a fixed time for
# the socket did both: under load the game started against a display that was not (or no
# longer) there and stopped with "no display to open the game window on".
xvfb_pid=""
xvfb_display=""
game_pid=""
xvfb_scratch=()

start_xvfb() {
  local named
  named=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp 3>"$named" >/dev/null 2>&1 &
  xvfb_pid=$!
  local tenths=0
  until [ "$(wc -l <"$named")" -ge 1 ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      rm -f "$named"; xvfb_pid=""
      echo "FAIL: Xvfb did not start" >&2; return 1
    fi
    if [ "$tenths" -ge 600 ]; then
      rm -f "$named"; stop_xvfb
      echo "FAIL: Xvfb named no display within 60 s" >&2; return 1
    fi
    sleep 0.1; tenths=$((tenths + 1))
  done
  xvfb_display=":$(head -n1 "$named")"
  rm -f "$named"
}

clean_up_on_exit() {
  xvfb_scratch=("$@")
  trap xvfb_test_exit EXIT
}

xvfb_test_exit() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "${xvfb_scratch[@]}"
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
