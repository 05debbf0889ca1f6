#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors and runs every test.
#   scripts/test.sh                              the normal build in build/
#   scripts/test.sh --sanitize address,undefined  AddressSanitizer and UBSan, in build-asan/
#   scripts/test.sh --sanitize thread             ThreadSanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
while (($#)); do
  case "$1" in
    --sanitize)
      [[ $# -ge 2 ]] || { echo "test.sh: --sanitize needs address,undefined or thread" >&2; exit 2; }
      sanitize=$2
      shift 2
      ;;
    --sanitize=*)
      sanitize=${1#--sanitize=}
      shift
      ;;
    -h | --help)
      sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "test.sh: unknown argument: $1 (valid: --sanitize address,undefined | --sanitize thread)" >&2
      exit 2
      ;;
  esac
done

scripts/setup.sh
options=(-DQUORVAN_WERROR=ON)
case "$sanitize" in
  "")
    build_dir=${QUORVAN_BUILD_DIR:-build}
    ;;
  address,undefined | undefined,address)
    build_dir=${QUORVAN_BUILD_DIR:-build-asan}
    options+=(-DQUORVAN_SANITIZE=address,undefined -DQUORVAN_BUILD_BENCH=OFF)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ;;
  thread)
    build_dir=${QUORVAN_BUILD_DIR:-build-tsan}
    options+=(-DQUORVAN_SANITIZE=thread -DQUORVAN_BUILD_BENCH=OFF)
    # Debian's oneTBB is not built with ThreadSanitizer: its hand-over of
    # tasks is invisible to it. This build runs the parallel kernels on the
    # calling thread (cmake/tsan_kernel_pool.cpp) and suppresses only
    # reports inside uninstrumented system libraries (scripts/tsan.supp says
    # which and why); the project's threads are checked.
    export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/scripts/tsan.supp:halt_on_error=0:second_deadlock_stack=1}
    ;;
  *)
    echo "test.sh: unknown sanitizer set: $sanitize (valid: address,undefined or thread)" >&2
    exit 2
    ;;
esac

QUORVAN_BUILD_DIR=$build_dir scripts/build.sh "${options[@]}"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600
