#!/usr/bin/env bash
# Runs the CTest suite of a Windows build directory under Wine, inside Xvfb,
# with one long-lived wineserver so that every test does not pay Wine's start.
# Usage: scripts/wine-ctest.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
build=$1; shift
. "$(cd "$(dirname "$0")" && pwd)/wine-prefix.sh"
# Wine's desktop process ends a few seconds after its last window, and
# starting it again costs every windowed test ten seconds or more: one window
# stays open for the whole run (the server's end takes it down).
wine notepad >/dev/null 2>&1 &
status=0
# Now and then Wine fails to start a test program at all (no output, a
# failure within milliseconds); such a test gets one more run. A test that
# really fails fails both times.
(cd "$build" && ctest --output-on-failure --timeout 120 --repeat until-pass:2 "$@") || status=$?
wineserver -k || true
exit $status
