#!/usr/bin/env bash
# Photographs the Windows build of Korvane under Wine: `korvane.exe --emulate`
# in a Wine desktop inside Xvfb, the folder-list box confirmed with Return once
# the emulated phone is mirrored. Needs xdotool, xwd (x11-apps) and netpbm.
# Usage: scripts/wine-screenshot.sh BUILD_DIR OUTPUT_PNG
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
build=$(realpath "$1")
out=$(realpath -m "$2")
. "$(cd "$(dirname "$0")" && pwd)/wine-prefix.sh"
work=$(mktemp -d /tmp/korvane-shot.XXXXXX)
mkdir -p "$work/drives"
cd "$work"
wine explorer /desktop=Korvane,1280x800 "$build/programs/korvane/korvane.exe" --emulate >"$work/road.log" 2>&1 &
program=$!
# The phone is plugged in after 1.5 s, switched, and listed; then the box waits.
for _ in $(seq 1 60); do
  grep -q '^box:' "$work/road.log" 2>/dev/null && break
  sleep 0.5
done
sleep 1
xdotool key Return
sleep 3
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out"
kill "$program" 2>/dev/null || true
wineserver -k || true
cat "$work/road.log"
rm -rf "$work"
