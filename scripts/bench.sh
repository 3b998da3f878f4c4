#!/usr/bin/env bash
# Builds Korvane's benchmarks (Release) and prints one table: figure, target,
# measured median, verdict. Not a test: a missed target does not fail it.
#
# Usage: scripts/bench.sh [--quick] [--build-only] [--only app,notifier,idle,backend,tool,mount,data,phone_window]
#   --quick       smaller loads and short idle windows, for a first look
#   --build-only  build the benchmark programs and stop (./test.sh does, so
#                 the optimised build cannot rot unseen)
#   --only        run only the named benchmark programs
# Environment: KORVANE_BENCH_BUILD (build folder, default build-bench),
# KORVANE_BENCH_DIR (where scratch working folders are made, default /tmp).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

quick=()
build_only=0
only="app,notifier,idle,backend,tool,mount,data,phone_window"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick) ;;
    --build-only) build_only=1 ;;
    --only) only="$2"; shift ;;
    *) echo "usage: $0 [--quick] [--build-only] [--only app,notifier,idle,backend,tool,mount,data,phone_window]" >&2; exit 2 ;;
  esac
  shift
done

scripts/deps.sh build
build="${KORVANE_BENCH_BUILD:-build-bench}"
# The optimised build is held to the same warnings as the test build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_WERROR=ON >/dev/null
targets=()
for name in ${only//,/ }; do targets+=("bench_$name"); done
# Only the errors are shown, so a failed build says why.
log=$(mktemp)
if ! cmake --build "$build" --target "${targets[@]}" -j"$(nproc)" >"$log" 2>&1; then
  grep -E -B2 -A12 'error|FAILED' "$log" | head -80 >&2
  rm -f "$log"
  echo "bench: the benchmark build in $build failed" >&2
  exit 1
fi
rm -f "$log"
if [ $build_only -eq 1 ]; then
  echo "bench: ${targets[*]} built in $build (Release, warnings as errors)"
  exit 0
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
machine="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores, \
$(awk '/^MemTotal/ {printf "%.1f GB", $2/1048576}' /proc/meminfo), Linux $(uname -r), \
scratch on $(stat -f -c %T "${KORVANE_BENCH_DIR:-/tmp}")"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

for name in ${only//,/ }; do
  echo "== bench_$name" >&2
  "$build/bench/bench_$name" "${quick[@]}" | tee -a "$out" | grep -v '^ROW\|^NOTE' >&2 || true
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "Machine: $machine"
echo "Load average: $load_before before, $load_after after"
echo
{
  printf 'figure\ttarget\tmeasured median\tverdict\n'
  grep '^ROW' "$out" | cut -f2-
} | column -t -s $'\t'
echo
grep '^NOTE' "$out" | cut -f2- | sed 's/^/- /'
