#!/usr/bin/env bash
# Builds the benchmark tree and measures the game against the SDL2 floor; see bench/README.md.
# Usage: bench/run.sh [--build DIR] [measure.py options]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
if [ "${1:-}" = --build ]; then
  build=$(realpath -m "$2")
  shift 2
fi
"$repo/tools/install-deps.sh" test
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_BENCH=ON >/dev/null
cmake --build "$build" --target Zorvan_Attack_bench za_sdl_floor za_paint_benchmark -j2
exec python3 "$repo/bench/measure.py" --build "$build" --command "bench/run.sh${*:+ $*}" "$@"
