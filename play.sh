#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh play
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_TESTS=OFF >/dev/null
cmake --build build --target Zorvan_Attack -j"$(nproc)"
cd build/ZorvanAttack
exec ./Zorvan_Attack "$@"
