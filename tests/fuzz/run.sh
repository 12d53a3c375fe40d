#!/usr/bin/env bash
# run.sh <seconds>: builds every fuzz_<name>.cpp here with clang's libFuzzer and sanitizers,
# then runs each for <seconds> over a fresh copy of corpus/<name>/. Exits non-zero on any
# crash, hang, leak or sanitizer report. ZA_FUZZ_BUILD picks the build tree (default build-fuzz/ at the top).
set -euo pipefail

seconds=${1:?usage: run.sh <seconds>}
here=$(cd "$(dirname "$0")" && pwd)
build=${ZA_FUZZ_BUILD:-$here/../../build-fuzz}

CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_WERROR=ON >/dev/null
cmake --build "$build" -j2

status=0
shopt -s nullglob
for source in "$here"/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  name=${target#fuzz_}
  work="$build/run/$name"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  if [ -d "$here/corpus/$name" ]; then
    cp -r "$here/corpus/$name/." "$work/corpus/"
  fi
  echo "== $target for ${seconds}s"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
      >"$work/log" 2>&1; then
    echo "!! $target failed; see $work/log and $work/artifacts/"
    tail -n 40 "$work/log"
    status=1
  elif grep -qE 'runtime error:|ERROR: (Address|Leak|Undefined)Sanitizer' "$work/log"; then
    echo "!! $target reported a sanitizer error; see $work/log"
    grep -m5 -E 'runtime error:|ERROR: ' "$work/log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
  fi
done
exit $status
