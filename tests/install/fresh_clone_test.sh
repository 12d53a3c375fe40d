#!/usr/bin/env bash
# A fresh clone builds with the README's plain commands where GoogleTest is not installed:
# the files git would commit, copied out, configured without GoogleTest and built whole. Any
# further arguments go to cmake (the build type packagers use, say).
set -euo pipefail
source_dir=${1:?usage: fresh_clone_test.sh <source dir> [cmake arguments...]}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
if ! git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
  echo "SKIP: $source_dir is not a git checkout" >&2; exit 77
fi
# Tracked files as they are in the work tree, and new ones not yet added (but not ignored ones).
mkdir "$work/src"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -C "$work/src" -xf -
cmake -S "$work/src" -B "$work/src/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configuring without GoogleTest"; }
grep -q '^ZA_TESTS:BOOL=OFF$' "$work/src/build/CMakeCache.txt" || fail "the tests are on without GoogleTest"
cmake --build "$work/src/build" -j2 >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; fail "building"; }
[ -x "$work/src/build/ZorvanAttack/Zorvan_Attack" ] || fail "no program built"
echo "a fresh clone builds without GoogleTest"
