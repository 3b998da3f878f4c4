#!/usr/bin/env bash
# Builds every program (korvane, korvane-p2k, korvane-mount) and the fake USB
# bus umockdev-phone, says where each one is, and starts Korvane in a working
# folder of its own (build/run, with the drives/ folder the mirror lives in).
# With a P2K-family phone on USB it runs on the real bus; otherwise with the
# emulated phone (`korvane --emulate`), which is plugged in as a modem a
# moment after start. Without a display it runs the unattended demo under a
# virtual X server and says where the screenshots are. Extra arguments go to
# the program: to --emulate (a folder with the phone's files in a/, b/, c/),
# or to --demo when there is no display.
set -euo pipefail
caller=$(pwd)
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

scripts/deps.sh run

build="${KORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON >/dev/null
targets=(korvane korvane-p2k korvane-mount umockdev-phone)
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"
bin="$(cd "$build" && pwd)"
korvane="$bin/programs/korvane/korvane"

echo
echo "The programs:"
echo "  korvane         $korvane"
echo "  korvane-p2k     $bin/programs/korvane-p2k/korvane-p2k"
echo "  korvane-mount   $bin/programs/korvane-mount/korvane-mount"
echo "  umockdev-phone  $bin/tests/backend/umockdev-phone"
echo "To call them by name in this shell:"
echo "  export PATH=\"$bin/programs/korvane:$bin/programs/korvane-p2k:$bin/programs/korvane-mount:$bin/tests/backend:\$PATH\""
echo

work="$bin/run"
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
  shots="$work/shots"
  # A folder of screenshots may come as the argument.
  if [ $# -gt 0 ]; then
    shots=$(cd "$caller" && realpath -m -- "$1")
    shift
  fi
  rm -rf "$shots"
  status=0
  xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
    trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
    sleep 1
    korvane=$1; shots=$2; shift 2
    "$korvane" --demo "$shots" "$@"; status=$?
    kill $! 2>/dev/null
    exit $status' sh "$korvane" "$shots" "$@" || status=$?
  echo "Screenshots of the demo: $shots"
  exit $status
fi

if [ $# -eq 0 ] && phone_attached; then
  echo "A phone is attached: Korvane runs on the USB bus (working folder $work)."
  echo "Ctrl+C ends it as an unplug does."
  exec "$korvane"
fi
echo "Korvane with the emulated phone (working folder $work); the drives are $work/drives/a, b, c"
echo "and the links x:, y:, z: in \$XDG_RUNTIME_DIR/korvane-dos (without it: ~/.cache/korvane/dos)."
echo "The tray icon's menu unplugs the phone and plugs it in again (or: kill -USR1 / -USR2 the program)."
echo "Ctrl+C ends it as an unplug does."
# A phone folder given as a relative name is the one meant from where ./run.sh was called.
args=()
for arg in "$@"; do
  if [ "${arg#-}" = "$arg" ] && [ "${arg#/}" = "$arg" ] && [ -d "$caller/$arg" ]; then
    args+=("$(cd "$caller/$arg" && pwd)")
  else
    args+=("$arg")
  fi
done
exec "$korvane" --emulate "${args[@]}"
