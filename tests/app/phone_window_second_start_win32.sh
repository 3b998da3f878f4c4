#!/usr/bin/env bash
# The Windows program under Wine: a second start in the folder of a running
# Korvane has the running one open its Phone window and ends at once (status
# 0), and the first reads the emulated phone there (the phone sent to modem
# mode and back, its mirror gone as at an unplug and built again as at a
# plug).
# Usage: phone_window_second_start_win32.sh KORVANE EMULATOR
set -uo pipefail
korvane=$1
emulator=$2
for tool in xvfb-run xdotool; do
  command -v $tool >/dev/null || { echo "phone-window-second-start: $tool is missing"; exit 77; }
done
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" "$0" "$@"
fi
work=$(mktemp -d /tmp/korvane-second-start-XXXXXX)
pid=
# Whatever happened, the first start ends as a user ends it, its main window
# closed with Alt+F4 (its drive letters go with it), and only then is killed.
stop() {
  [ -n "$pid" ] || return 0
  local w
  for w in $(xdotool search --pid "$pid" --name '^Form1$' 2>/dev/null); do
    xdotool windowfocus "$w" 2>/dev/null && sleep 0.3 && xdotool key alt+F4
  done
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}
trap 'stop; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- output"; cat "$work"/*.log 2>/dev/null; exit 1; }
# Wine names host files in the locale's character set: the phone's folders are Cyrillic.
export LC_ALL=C.UTF-8
unset LANGUAGE
# until_true, box, confirm_box.
. "$(cd "$(dirname "$0")/../support" && pwd)/desktop.sh"
mkdir -p "$work/run/drives"
cd "$work/run"

ready='Файловая система готова!'
# wait_ready COUNT: until the mirror has been ready COUNT times (60 s), boxes confirmed meanwhile.
wait_ready() {
  local i
  for ((i = 0; i < 300; i++)); do
    [ "$(grep -cF -- "$ready" "$work/first.log")" -ge "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "korvane ended while waiting for the mirror (x$1)"
    box >/dev/null && confirm_box
    sleep 0.2
  done
  fail "the mirror was not ready (x$1) within 60 s"
}

"$emulator" "$korvane" --emulate --language ru >"$work/first.log" 2>&1 &
pid=$!
wait_ready 1
[ -z "$(xdotool search --onlyvisible --name '^Телефон$' 2>/dev/null)" ] || fail "the Phone window shows before it is asked for"

"$emulator" "$korvane" --emulate --language ru >"$work/second.log" 2>&1
status=$?
[ $status -eq 0 ] || fail "the second start ended with $status"
grep -q 'its Phone window is opened' "$work/second.log" || fail "the second start did not hand over"
grep -q '^emulate:' "$work/second.log" && fail "the second start ran a phone of its own"

# The read: the phone leaves for modem mode, its mirror goes and comes back.
wait_ready 2
until_true 10 sh -c "xdotool search --onlyvisible --name '^Телефон$' >/dev/null 2>&1" ||
  fail "no Phone window"
stop
grep -q 'Телефон отключен!' "$work/first.log" || fail "the first start did not end as at an unplug"
echo "ok"
