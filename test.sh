#!/usr/bin/env bash
# Installs what is missing, builds a normal and a sanitizer tree, and runs every test. Every
# step runs even when an earlier one fails; the end lists what failed and the status says so.
set -uo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test || { echo "Installing the test dependencies failed."; exit 1; }
jobs=$(nproc)
failed=()

# step NAME COMMAND...: runs one step, noting it if it fails.
step() {
  local name=$1
  shift
  echo "== $name"
  local started=$SECONDS
  if "$@"; then
    echo "== $name: passed ($((SECONDS - started)) s)"
  else
    echo "== $name: FAILED ($((SECONDS - started)) s)"
    failed+=("$name")
  fi
}

# configure_and_build DIR TARGET CMAKE-ARGS...: our own builds hold every warning to be an error.
configure_and_build() {
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" -DZA_WERROR=ON "$@" && cmake --build "$dir" -j"$jobs" ${target:+--target "$target"}
}

step "build (RelWithDebInfo, tests)" configure_and_build build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_TESTS=ON
step "build (ASan + UBSan, tests)" configure_and_build build-asan "" -DCMAKE_BUILD_TYPE=Debug -DZA_SANITIZE=ON -DZA_TESTS=ON
# The program as packagers build it: Release, with clang here; with GCC the tests build a fresh
# copy of the source in Release (Install.FreshCloneWithoutGoogleTest).
step "build (Release, clang)" configure_and_build build-clang Zorvan_Attack -DCMAKE_BUILD_TYPE=Release -DZA_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14

# The game's own code keeps one style: clang-format's layout and clang-tidy's checks.
step "style (clang-format, clang-tidy)" tools/check-style.sh build

# The end-to-end tests drive the real program in Xvfb; they run once, in the normal tree.
step "tests" bash -c "cd build && ctest --output-on-failure -j$jobs"
step "tests under ASan + UBSan" bash -c "cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j$jobs -LE e2e"

if [ -x tests/fuzz/run.sh ]; then
  step "fuzzing" tests/fuzz/run.sh "${ZA_FUZZ_SECONDS:-20}"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED steps (${#failed[@]}):"
  printf '  - %s\n' "${failed[@]}"
  exit 1
fi
echo "All tests passed."
