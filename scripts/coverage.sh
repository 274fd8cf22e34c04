#!/usr/bin/env bash
# Line coverage of src/ by the tests (run by hand, not in CI): builds the
# library and tests with --coverage in their own folder, runs every test, and
# prints the share of src/ lines reached per folder of the folder order
# (src/LAYERS), and a total.
# Usage: scripts/coverage.sh [-j N] [-o unreached.txt] [build-dir]
#   -o FILE   also write the unreached lines, file by file
#   -j N      build and test jobs (default 2)
# The build folder defaults to build-cov.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=2
unreached=
while getopts "j:o:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    o) unreached=$(realpath -m "$OPTARG") ;;
    *) echo "Usage: $0 [-j N] [-o unreached.txt] [build-dir]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(realpath -m "${1:-"$here/build-cov"}")
mkdir -p "$build"

# A forked child leaves through _exit, and a worker thread ends the program
# through _Exit; both skip the counters' write-out. Every program is linked
# with them wrapped to write the counters first, or nothing a child runs would
# count. (A process ended by a signal or abort() still counts nothing.)
cat >"$build/coverage_exit.cpp" <<'EOF'
extern "C" void __gcov_dump(void);
extern "C" [[noreturn]] void __real__exit(int);
extern "C" [[noreturn]] void __real__Exit(int);
extern "C" [[noreturn]] void __wrap__exit(int code) {
    __gcov_dump();
    __real__exit(code);
}
extern "C" [[noreturn]] void __wrap__Exit(int code) {
    __gcov_dump();
    __real__Exit(code);
}
EOF
g++ -O1 -c "$build/coverage_exit.cpp" -o "$build/coverage_exit.o"

# The release flags (below -O2 the kernels' always_inline calls through
# function parameters do not compile); the counters are laid before the
# optimiser merges lines. The layer libraries compile file by file, so each
# line is counted in its own object.
t0=$(date +%s)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="--coverage -g" \
  -DCMAKE_EXE_LINKER_FLAGS="--coverage -Wl,--wrap=_exit -Wl,--wrap=_Exit" \
  -DCMAKE_CXX_STANDARD_LIBRARIES="$build/coverage_exit.o" \
  -DKALVENOR_UNITY_LAYERS="" -DKALVENOR_TESTS=ON -DKALVENOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
t1=$(date +%s)
echo "Build time: $((t1 - t0)) s"

# The test listing at build time ran the programs: start from zero.
find "$build" -name '*.gcda' -delete
status=0
ctest --test-dir "$build" -j "$jobs" --timeout 300 >"$build/coverage_ctest.log" 2>&1 || status=$?
tail -n 40 "$build/coverage_ctest.log" | sed -n '/tests passed\|tests failed/,$p'
t2=$(date +%s)
echo "Test time: $((t2 - t1)) s"

COVERAGE_JOBS=$jobs python3 "$here/scripts/coverage_report.py" "$here" "$build" ${unreached:+"$unreached"}
t3=$(date +%s)
echo "Report time: $((t3 - t2)) s"
if [ $status -ne 0 ]; then
  echo "Some tests failed (see $build/coverage_ctest.log); their lines count as far as they ran."
fi
