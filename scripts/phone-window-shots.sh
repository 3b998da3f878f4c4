#!/usr/bin/env bash
# Pictures of the Phone window's three tabs with the emulated phone's data,
# in Russian and in English, into docs/ (korvane-phone-TAB.png and
# korvane-phone-TAB-en.png), under a virtual X server with a tray host, as
# the program runs on a desktop.
# Usage: scripts/phone-window-shots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shots=$build/tests/app/phone_window_shots
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }
cmake --build "$build" --target phone_window_shots >/dev/null

work=$(mktemp -d /tmp/korvane-phone-shots-XXXXXX)
trap 'rm -rf "$work"' EXIT
for language in ru en; do
  # A working folder, runtime folder and home of its own for each run.
  run=$work/$language
  mkdir -p "$run/drives" "$run/home"
  mkdir -m 700 "$run/runtime"
  (
    cd "$run"
    export HOME=$run/home XDG_RUNTIME_DIR=$run/runtime XDG_CONFIG_HOME=$run/home/.config LC_ALL=C.UTF-8
    unset LANGUAGE
    xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" sh -c '
      if command -v trayer >/dev/null; then
        trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
        sleep 1
      fi
      "$0" "$1" --language "$2"; status=$?
      kill $! 2>/dev/null
      exit $status' "$shots" "$here/docs" "$language" >"$run/out.log" 2>"$run/err.log"
  ) || { cat "$run/out.log" "$run/err.log" >&2; exit 1; }
  grep '^shots:' "$run/out.log"
done
