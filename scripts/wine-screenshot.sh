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
if [ -z "${WINEPREFIX:-}" ]; then
  # A fresh prefix of our own (about 700 MB), gone again when we end.
  WINEPREFIX=$(mktemp -d /tmp/korvane-wine.XXXXXX)
  trap 'set +e; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
fi
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wineserver -p || true
wineboot -i >/dev/null 2>&1 || true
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
