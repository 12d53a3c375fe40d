#!/usr/bin/env bash
# Installs what is missing, builds a normal and a sanitizer tree, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
jobs=$(nproc)

# Our own builds hold every warning to be an error.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_TESTS=ON -DZA_WERROR=ON
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZA_SANITIZE=ON -DZA_TESTS=ON -DZA_WERROR=ON
cmake --build build-asan -j"$jobs"
# The program as packagers build it: Release, with GCC and with clang.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZA_TESTS=OFF -DZA_WERROR=ON
cmake --build build-release -j"$jobs" --target Zorvan_Attack
CC=clang-14 CXX=clang++-14 cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DZA_TESTS=OFF -DZA_WERROR=ON
cmake --build build-clang -j"$jobs" --target Zorvan_Attack

# The end-to-end tests drive the real program in Xvfb; they run once, in the normal tree.
(cd build && ctest --output-on-failure -j"$jobs")
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" -LE e2e)

if [ -x tests/fuzz/run.sh ]; then
  tests/fuzz/run.sh "${ZA_FUZZ_SECONDS:-20}"
fi
echo "All tests passed."
