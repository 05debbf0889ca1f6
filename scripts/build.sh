#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, Release, ccache).
# Extra arguments go to the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QUORVAN_BUILD_DIR:-build}
if [[ ! -f "$build_dir/build.ninja" ]] || (($#)); then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
fi
jobs=${QUORVAN_JOBS:-$(nproc)}
cmake --build "$build_dir" -j "$jobs"
