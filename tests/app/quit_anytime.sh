#!/usr/bin/env bash
# Korvane ended, or its phone hung, at the awkward moments, on the real Linux
# backend against the emulated phone on a umockdev bus, under a virtual X
# server with a tray host: the tray menu's Quit ends the program with the
# mirror gone and nothing mounted; a phone that hangs in the middle of the start-up
# listing is reset and the mirror is complete without a replug, and SIGTERM
# while it hangs ends the program without a reset; SIGTERM and
# SIGINT while the start-up build's box is open end the program within 10 s
# with the mirror gone and nothing left mounted; SIGTERM in the middle of a
# 20 MiB upload, or of a write through the served folder, ends it within
# 10 s, with no part of the file on the phone and the user's file kept.
# Usage: tests/app/quit_anytime.sh KORVANE UMOCKDEV_PHONE
set -uo pipefail
korvane=$(readlink -f "$1")
umockdev_phone=$(readlink -f "$2")
for tool in xvfb-run xdotool trayer; do
  command -v $tool >/dev/null || { echo "quit-anytime: $tool is missing"; exit 77; }
done

work=$(mktemp -d /tmp/korvane-quit-XXXXXX)
cleanup() {
  fusermount3 -u -z "$work/runtime/korvane/phone" 2>/dev/null
  [ -n "${KORVANE_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run/drives" "$work/phone/a/many" "$work/home" "$work/state" && mkdir -m 700 "$work/runtime"
mkfifo "$work/control"
# 600 files: the listing asks for 200 batches of three.
for i in $(seq 1 600); do printf 'file %d\n' "$i" >"$work/phone/a/many/f$i.txt"; done
head -c $((20 << 20)) /dev/urandom >"$work/big.bin"

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
fail() { echo "quit-anytime: $*"; tail -20 "$WORK"/korvane*.log 2>/dev/null; exit 1; }
. "$HELPERS"
served=$XDG_RUNTIME_DIR/korvane/phone
mounted() { grep -qs " $served fuse" /proc/mounts; }
placeholders() { find "$WORK/run/drives/a/many" -type f 2>/dev/null | wc -l; }
start() {
  (cd "$WORK/run" && exec "$KORVANE") >"$WORK/korvane-$1.log" 2>&1 &
  korvane=$!
}
# Waits for the start-up build's box with the folder list.
box_open() {
  until_true 60 test -e "$WORK/run/drives/a/many" || fail "no mirror ($1)"
  until_true 60 box >/dev/null || fail "no box with the folder list ($1)"
}
# Waits up to 10 s for the program to end, then finds the mirror gone and
# nothing mounted.
gone_within_10s() {
  local how=$1 what=$2
  local n=50
  while kill -0 $korvane 2>/dev/null; do
    n=$((n - 1))
    [ $n -gt 0 ] || { kill -9 $korvane; fail "$how ($what): still running after 10 s"; }
    sleep 0.2
  done
  wait $korvane 2>/dev/null
  [ -e "$WORK/run/drives/a" ] && fail "the mirror stayed after $how ($what)"
  mounted && fail "the served files stayed mounted after $how ($what)"
  return 0
}
# Sends the signal and waits up to 10 s for the program to end.
ends_within_10s() {
  kill -"$1" $korvane
  gone_within_10s "SIG$1" "$2"
}

trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
sleep 1

# The phone hangs at its 100th command, well inside the listing: reset, the
# volume asked again, and every file has its placeholder.
echo "hang 100" >"$CONTROL"
start hang
box_open "a hang in the listing"
[ "$(placeholders)" = 600 ] || fail "after a hang in the listing the mirror has $(placeholders) of 600 placeholders"
until_true 10 confirm_box || fail "the folder list's box could not be confirmed"
until_true 10 mounted || fail "the phone's files are not served after the hang"
ends_within_10s TERM "after the hang"

# SIGTERM while the phone hangs in the middle of the listing: no reset is
# waited for.
start hung
until_true 60 test -e "$WORK/run/drives/a/many" || fail "no mirror (a hang, then SIGTERM)"
echo "hang 1" >"$CONTROL"
sleep 1
ends_within_10s TERM "the phone hung in the listing"

# SIGTERM and SIGINT while the start-up build's box is open.
for signal in TERM INT; do
  start "box-$signal"
  box_open "SIG$signal with the box open"
  ends_within_10s $signal "the start-up box open"
done

# The tray icon's menu: its last entry, Quit, ends the program as a signal
# does. The icon is the tray's only one, at the screen's top right; Up in a
# menu just opened chooses its last entry.
start tray
box_open "the tray's Quit"
until_true 10 confirm_box || fail "the folder list's box could not be confirmed"
until_true 10 mounted || fail "the phone's files are not served"
xdotool mousemove 1266 14 click 3
sleep 1
xdotool key Up Return
gone_within_10s "the tray's Quit" "a phone mirrored and served"

# SIGTERM in the middle of a 20 MiB upload.
start upload
box_open "before the upload"
until_true 10 confirm_box || fail "the folder list's box could not be confirmed"
until_true 10 mounted || fail "the phone's files are not served"
cp "$WORK/big.bin" "$WORK/run/drives/a/big.bin"
# The copy window is open: the upload's batch says so once, in a box.
if until_true 10 box >/dev/null; then until_true 10 confirm_box || fail "the upload's box could not be confirmed"; fi
until_true 20 grep -qs '^F ' "$XDG_STATE_HOME"/korvane/*.record || fail "the upload did not start"
sleep 3
ends_within_10s TERM "in the middle of the upload"
[ -e "$WORK/phone/a/big.bin" ] && fail "a part of big.bin is on the phone ($(stat -c %s "$WORK/phone/a/big.bin") bytes)"
ls "$WORK/phone/a" | grep -q korvane && fail "a temporary file is left on the phone: $(ls "$WORK/phone/a")"
kept=$(find "$WORK/run/drives" -name big.bin | head -1)
[ -n "$kept" ] || fail "big.bin is neither on the phone nor kept: $(find "$WORK/run/drives" | head -20)"
cmp -s "$kept" "$WORK/big.bin" || fail "the kept big.bin differs"
grep -qs '^F ' "$XDG_STATE_HOME"/korvane/*.record && fail "the record still has an upload in flight"

# SIGTERM while a write through the served folder goes to the phone: it
# stops there too (the served request holds back the signal's news), the
# writer is told, and the content is kept on the host.
start served
box_open "before the served write"
until_true 10 confirm_box || fail "the folder list's box could not be confirmed"
served=$XDG_RUNTIME_DIR/korvane/phone
until_true 10 mounted || fail "the phone's files are not served"
head -c $((5 << 20)) "$WORK/big.bin" >"$WORK/five.bin"
cp "$WORK/five.bin" "$served/a/five.bin" 2>/dev/null &
writer=$!
until_true 20 grep -qs '^F ' "$XDG_STATE_HOME"/korvane/*.record || fail "the served write did not start"
sleep 2
ends_within_10s TERM "in the middle of a served write"
wait $writer && fail "the served write cut by the quit succeeded"
[ -e "$WORK/phone/a/five.bin" ] && fail "a part of five.bin is on the phone"
kept=$(find "$HOME/.local/share" -path '*не-скопировано*' -name five.bin | head -1)
[ -n "$kept" ] && cmp -s "$kept" "$WORK/five.bin" || fail "the served write's content is not kept whole"
echo "quit-anytime: the hang recovered, the box, the upload and the served write ended by signals, nothing left behind"
INNER

env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
  HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" TMPDIR="$work" \
  HELPERS="$(cd "$(dirname "$0")/../support" && pwd)/desktop.sh" WORK="$work" CONTROL="$work/control" KORVANE="$korvane" \
  xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" \
  "$umockdev_phone" --storage "$work/phone" --control "$work/control" --timeout 200 -- bash "$work/inner.sh"
