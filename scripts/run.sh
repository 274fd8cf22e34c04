#!/usr/bin/env bash
# Builds Kalvenor and runs it with the given arguments (default: the Pi benchmark menu).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${need[@]}"
fi
# The program alone: the tests and benchmarks need GoogleTest, GMP and MPFR,
# the program none of them.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVENOR_TESTS=OFF -DKALVENOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kalvenor
exec "$build/kalvenor" "$@"
