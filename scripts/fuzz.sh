#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each for SECONDS (default 30) from its checked-in seed
# corpus. New inputs collect in build-fuzz/corpus/<target>; a finding is kept
# as build-fuzz/findings/<target>-* and fails the run.
# Usage: scripts/fuzz.sh [SECONDS]   (FUZZ_PARALLEL=1 runs the targets side by side)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build-fuzz
targets=(transport fsac hex paths shellnotify emulator pdu vcard atreply trace)

# The libraries of other folders are not held to clang's warnings here.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKORVANE_FUZZ=ON -DKORVANE_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target korvane_fuzzers -j"$(nproc)"

mkdir -p "$build/findings"
run() {
  local t=$1
  mkdir -p "$build/corpus/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
    "$build/corpus/$t" "fuzz/corpus/$t" >"$build/findings/$t.log" 2>&1
}

status=0
found=()
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  declare -A pids
  for t in "${targets[@]}"; do run "$t" & pids[$t]=$!; done
  for t in "${targets[@]}"; do
    if wait "${pids[$t]}"; then echo "$t: no finding"; else echo "$t: FINDING, see $build/findings/$t.log"; found+=("$t"); status=1; fi
  done
else
  for t in "${targets[@]}"; do
    if run "$t"; then echo "$t: no finding"; else echo "$t: FINDING, see $build/findings/$t.log"; found+=("$t"); status=1; fi
  done
fi
# A finding on a machine nobody can log into must be readable from the run's
# output alone: the sanitizer's report, and each kept input as base64, to be
# replayed with `base64 -d >input && build-fuzz/fuzz/fuzz_<target> input`.
for t in "${found[@]}"; do
  echo "== $t: the end of its log"
  grep -vE '^#[0-9]+' "$build/findings/$t.log" | grep -E 'ERROR|SUMMARY|#[0-9]+ 0x|Test unit|timeout|rss|deadly|leak|invariant broken' | head -30
  for input in "$build/findings/$t"-*; do
    [ -f "$input" ] || continue
    echo "== $t: $(basename "$input"), $(stat -c %s "$input") bytes, base64"
    head -c 3072 "$input" | base64
  done
done
for t in "${targets[@]}"; do
  grep -hE '^stat::number_of_executed_units' "$build/findings/$t.log" | sed "s/^/$t /" || true
done
exit $status
