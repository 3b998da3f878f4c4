#!/usr/bin/env bash
# A second start of Korvane while one runs opens the running one's Phone
# window: the second ends at once (status 0) without a box of its own, the
# first reads the emulated phone (the phone sent to modem mode and back, its
# mirror gone as at an unplug and built again as at a plug), and at its end
# it has kept the window's settings and taken its request pipe away.
# Usage: phone_window_second_start.sh KORVANE
set -uo pipefail
korvane=$1
if [ -z "${KORVANE_UNDER_XVFB:-}" ]; then
  for tool in xvfb-run xdotool; do
    command -v $tool >/dev/null || { echo "phone-window-second-start: $tool is missing"; exit 77; }
  done
  work=$(mktemp -d /tmp/korvane-second-start-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home" "$work/run/drives"
  mkdir -m 700 "$work/runtime"
  KORVANE_UNDER_XVFB=1 xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" \
    bash "$0" "$korvane" "$work"
  exit $?
fi

# ---- Inside the virtual X server.
work=$2
pid=
# A run that failed still ends as at an unplug (its served files unmounted) before its folder goes.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid"' EXIT
fail() { echo "FAIL: $*"; echo "--- output"; cat "$work/out.log" "$work/err.log" 2>/dev/null; exit 1; }
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C
unset LANGUAGE
# until_true, box, confirm_box.
. "$(cd "$(dirname "$0")/../support" && pwd)/desktop.sh"
cd "$work/run"

# wait_for COUNT TEXT: until the log holds TEXT at least COUNT times (30 s),
# a box that shows meanwhile confirmed.
wait_for() {
  local i
  for ((i = 0; i < 300; i++)); do
    [ "$(grep -cF -- "$2" "$work/out.log")" -ge "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "korvane ended while waiting for: $2"
    box >/dev/null && confirm_box
    sleep 0.1
  done
  fail "no '$2' (x$1) within 30 s"
}
ready='Файловая система готова!'

"$korvane" --emulate >"$work/out.log" 2>"$work/err.log" &
pid=$!
wait_for 1 "$ready"

"$korvane" >"$work/second.log" 2>"$work/second.err"
status=$?
[ $status -eq 0 ] || fail "the second start ended with $status: $(cat "$work/second.err")"
grep -q 'its Phone window is opened' "$work/second.err" || fail "the second start did not hand over"
[ ! -s "$work/second.log" ] || fail "the second start showed something: $(cat "$work/second.log")"

# The read: the phone leaves for modem mode, its mirror goes as at an
# unplug, and it is mirrored again once back in P2K mode.
wait_for 1 'Телефон отключен!'
wait_for 2 "$ready"

kill -TERM "$pid"
for ((i = 0; i < 300; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  box >/dev/null && confirm_box
  sleep 0.1
done
wait "$pid"
status=$?
pid=
[ $status -eq 0 ] || fail "korvane ended with $status"
grep -q '^phone-window-geometry=.' "$XDG_CONFIG_HOME/korvane/settings" || fail "the window's geometry was not kept"
[ ! -e "$XDG_RUNTIME_DIR/korvane.requests" ] || fail "the request pipe was left behind"
echo "ok"
