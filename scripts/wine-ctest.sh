#!/usr/bin/env bash
# Runs the CTest suite of a Windows build directory under Wine, inside Xvfb,
# with one long-lived wineserver so that every test does not pay Wine's start.
# Usage: scripts/wine-ctest.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
build=$1; shift
if [ -z "${WINEPREFIX:-}" ]; then
  # A fresh prefix of our own (about 700 MB), gone again when we end.
  WINEPREFIX=$(mktemp -d /tmp/korvane-wine.XXXXXX)
  # set +e: a cleanup step that fails must not turn the run's result into a failure.
  trap 'set +e; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
fi
export WINEPREFIX
export WINEDEBUG=-all
# No debugger on a crash: the test fails at once instead of waiting for one.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# The persistent server first: wineboot would otherwise start a short-lived one.
wineserver -p || true
wineboot -i >/dev/null 2>&1 || true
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
