#!/usr/bin/env bash
# Builds Korvane and starts it in a working folder of its own (build/run,
# with the drives/ folder the mirror lives in). With a P2K-family phone on USB it runs
# on the real bus; otherwise with the emulated phone (`korvane --emulate`),
# which is plugged in as a modem a moment after start. Without a display it
# runs the unattended demo under a virtual X server and says where the
# screenshots are. Extra arguments go to --emulate (a folder with the
# phone's files in a/, b/, c/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

scripts/deps.sh run

build="${KORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON >/dev/null
cmake --build "$build" --target korvane -j"$(nproc)"
korvane="$(cd "$build" && pwd)/programs/korvane/korvane"

work="$(cd "$build" && pwd)/run"
mkdir -p "$work/drives"
cd "$work"

phone_attached() {
  local vendor
  for vendor in /sys/bus/usb/devices/*/idVendor; do
    [ -r "$vendor" ] && [ "$(cat "$vendor")" = "22b8" ] && return 0
  done
  return 1
}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the unattended demo under a virtual X server."
  rm -rf "$work/shots"
  status=0
  xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
    trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
    sleep 1
    "$0" --demo "$1"; status=$?
    kill $! 2>/dev/null
    exit $status' "$korvane" "$work/shots" || status=$?
  echo "Screenshots of the demo: $work/shots"
  exit $status
fi

if [ $# -eq 0 ] && phone_attached; then
  echo "A phone is attached: Korvane runs on the USB bus (working folder $work)."
  exec "$korvane"
fi
echo "Korvane with the emulated phone (working folder $work); the drives are $work/drives/a, b, c"
echo "and the links x:, y:, z: in \$XDG_RUNTIME_DIR/korvane-dos (without it: ~/.cache/korvane/dos)."
exec "$korvane" --emulate "$@"
