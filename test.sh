#!/usr/bin/env bash
# Installs what is missing, builds a normal and a sanitizer tree, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_TESTS=ON
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZA_SANITIZE=ON -DZA_TESTS=ON
cmake --build build-asan -j"$jobs"

# The end-to-end tests drive the real program in Xvfb; they run once, in the normal tree.
(cd build && ctest --output-on-failure -j"$jobs")
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" -LE e2e)

if [ -x tests/fuzz/run.sh ]; then
  tests/fuzz/run.sh "${ZA_FUZZ_SECONDS:-20}"
fi
echo "All tests passed."
