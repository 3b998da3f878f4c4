#!/usr/bin/env bash
# Builds Korvane and runs every test: the Linux suite, then the Windows build
# under Wine. Installs what a fresh Debian 12 machine lacks first.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

scripts/deps.sh build

echo "== Linux build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
linux_status=0
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300) | tee build/ctest.log || linux_status=$?

echo "== Benchmarks built as scripts/bench.sh builds them (Release, warnings as errors; not run)"
bench_status=0
KORVANE_BENCH_BUILD=build-bench scripts/bench.sh --build-only | tee build/bench.log || bench_status=$?

echo "== Debian package"
package_status=0
scripts/package-check.sh build | tee build/package.log || package_status=$?

echo "== Fuzzing: each target for 30 s, side by side (clang, AddressSanitizer, UBSan)"
fuzz_status=0
FUZZ_PARALLEL=1 scripts/fuzz.sh 30 | tee build/fuzz.log || fuzz_status=$?

echo "== Windows builds (x86_64 tested under Wine, i686 compiled and linked)"
cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKORVANE_WERROR=ON -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-win32 -j"$jobs"
cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKORVANE_WERROR=ON >/dev/null
cmake --build build-win64 -j"$jobs"
(cd build-win64 && cpack -G ZIP >/dev/null && echo "Windows zip: $(ls korvane-*.zip)")
wine_status=0
scripts/wine-ctest.sh build-win64 | tee build-win64/ctest.log || wine_status=$?

# What a finding was, where the end of the run's output still shows it.
sed -n '/^== [a-z]*: the end of its log/,$p' build/fuzz.log | grep -v '^[a-z]* stat::' || true
echo "== Summary"
echo "Linux:   $(grep -E 'tests passed|tests failed' build/ctest.log | tail -1)"
echo "Windows: $(grep -E 'tests passed|tests failed' build-win64/ctest.log | tail -1)"
echo "Package: $(tail -1 build/package.log)"
echo "Bench:   $([ $bench_status -eq 0 ] && echo "benchmark programs built" || echo "benchmark build FAILED")"
echo "Fuzzing: $(grep -c 'no finding' build/fuzz.log) targets without a finding, $(grep -c FINDING build/fuzz.log) with one"
[ $linux_status -eq 0 ] && [ $wine_status -eq 0 ] && [ $fuzz_status -eq 0 ] && [ $package_status -eq 0 ] &&
  [ $bench_status -eq 0 ]
