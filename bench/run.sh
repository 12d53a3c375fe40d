#!/usr/bin/env bash
# Builds the benchmark tree and measures the game against its SDL2 floors; see bench/README.md.
# Usage: bench/run.sh [--build DIR] [--type BUILD_TYPE] [measure.py options]
#   --type: the CMake build type of the measured programs (default RelWithDebInfo; Release works too)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
type=RelWithDebInfo
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --type) type=$2; shift 2 ;;
    *) break ;;
  esac
done
"$repo/tools/install-deps.sh" test
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE="$type" -DZA_BENCH=ON >/dev/null
cmake --build "$build" --target Zorvan_Attack_bench za_sdl_floor za_paint_benchmark -j2
# The sound servers come from the end-to-end rig, whose modules need numpy: take the first
# python3 that has it (Debian's has python3-numpy).
python=python3
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import numpy' 2>/dev/null; then python=$candidate; break; fi
done
exec "$python" "$repo/bench/measure.py" --build "$build" --build-type "$type" --command "bench/run.sh --type $type${*:+ $*}" "$@"
