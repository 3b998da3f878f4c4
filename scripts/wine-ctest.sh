#!/usr/bin/env bash
# Runs the CTest suite of a Windows build directory under Wine, inside Xvfb,
# with one long-lived wineserver so that every test does not pay Wine's start.
set -euo pipefail
build=$1; shift
export WINEPREFIX="${WINEPREFIX:-$(mktemp -d /tmp/korvane-wine.XXXXXX)}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
run() {
  wineboot -i >/dev/null 2>&1 || true
  wineserver -p
  status=0
  (cd "$build" && ctest --output-on-failure --timeout 120 "$@") || status=$?
  wineserver -k || true
  exit $status
}
export -f run
export build
if [ -n "${DISPLAY:-}" ]; then
  run "$@"
else
  xvfb-run -a bash -c 'run "$@"' _ "$@"
fi
