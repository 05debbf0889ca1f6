#!/usr/bin/env bash
# Sets everything up, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build_dir=${QUORVAN_BUILD_DIR:-build}
if [[ -x "$build_dir/bin/quorvan2" ]]; then
  exec "$build_dir/bin/quorvan2" "$@"
fi
echo "The window is not built yet. What is built:"
ls "$build_dir/bin"
echo
"$build_dir/bin/qvtool" --help
