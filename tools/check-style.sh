#!/usr/bin/env bash
# Checks the game's own code against the project's style: clang-format's layout (.clang-format)
# and clang-tidy's checks (.clang-tidy), over app game scene platform; and pyflakes over the
# end-to-end scenarios (names unused or undefined).
# Usage: tools/check-style.sh BUILD-DIR   (a configured tree: it holds compile_commands.json)
#        tools/check-style.sh --fix       (rewrites the files in clang-format's layout)
set -euo pipefail
cd "$(dirname "$0")/.."
# The files are found in the tree itself, not asked of git: a source tarball is checked the same.
mapfile -t sources < <(find app game scene platform -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
[ ${#sources[@]} -gt 0 ] || { echo "check-style: no sources found under app game scene platform"; exit 1; }
if [ "${1:-}" = --fix ]; then
  clang-format-14 -i "${sources[@]}"
  exit 0
fi
build=${1:?usage: tools/check-style.sh BUILD-DIR | --fix}
status=0
if ! clang-format-14 --dry-run -Werror "${sources[@]}"; then
  echo "clang-format: the files above drift from .clang-format (tools/check-style.sh --fix mends them)"
  status=1
fi
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '_test\.cpp$')
if ! run-clang-tidy-14 -quiet -p "$build" -extra-arg=-Wno-unknown-warning-option -j "$(nproc)" "${units[@]/#/$PWD/}" > "$build/clang-tidy.log" 2>&1; then
  grep -E "(warning|error):" "$build/clang-tidy.log" | sort -u
  echo "clang-tidy: the findings above (whole output in $build/clang-tidy.log)"
  status=1
fi
scenarios=(tests/e2e/*.py)
if ! pyflakes3 "${scenarios[@]}"; then
  echo "pyflakes: the findings above, in the end-to-end scenarios"
  status=1
fi
exit $status
