#!/usr/bin/env bash
# Builds Kalvenor and runs every test. Usage: scripts/test.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmp.h ] || [ -f /usr/include/x86_64-linux-gnu/gmp.h ] || need+=(libgmp-dev)
[ -f /usr/include/mpfr.h ] || need+=(libmpfr-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

jobs=$(nproc)
t0=$(date +%s)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVENOR_TESTS=ON -DKALVENOR_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"
t1=$(date +%s)
echo "Build time: $((t1 - t0)) s"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300
t2=$(date +%s)
echo "Test time: $((t2 - t1)) s"

# The parallel frameworks' tests once more under AddressSanitizer: a worker
# that reads a caller's frame after it ended is caught there, where a release
# run may well give the right digits.
asan="$build-asan"
cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVENOR_SANITIZE=ON -DKALVENOR_TESTS=ON \
  -DKALVENOR_BENCH=OFF >/dev/null
cmake --build "$asan" -j "$jobs" --target test_platform_parallel
ctest --test-dir "$asan" -j "$jobs" --output-on-failure --timeout 300 -R "^parallel:"
t3=$(date +%s)
echo "Sanitizer build and parallel tests: $((t3 - t2)) s"
