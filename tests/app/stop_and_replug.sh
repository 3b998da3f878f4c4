#!/usr/bin/env bash
# `korvane --emulate PHONE_DIR` as a process. Its command line first (help,
# version, an unknown option, no display); then, under a virtual X server
# with its boxes confirmed as a user would: the emulated phone (its files
# served beside the mirror where FUSE is at hand) unplugged and
# plugged in again by SIGUSR1 and SIGUSR2, and SIGINT and SIGTERM ending the
# program with the teardown of an unplug: no drives/a, no drive links, no
# side-bar places, and a file that had not reached the phone kept.
# Usage: stop_and_replug.sh KORVANE
set -uo pipefail
korvane=$1

# ---- Outside the virtual X server: the folders, and the command line.
if [ -z "${KORVANE_UNDER_XVFB:-}" ]; then
  for tool in xvfb-run xdotool; do
    command -v $tool >/dev/null || { echo "stop-and-replug: $tool is missing"; exit 77; }
  done
  work=$(mktemp -d /tmp/korvane-stop-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home" "$work/run/drives" "$work/phone/a/mobile" "$work/phone/b" "$work/phone/c"
  mkdir -m 700 "$work/runtime"
  echo "on the phone" >"$work/phone/a/mobile/note.txt"
  cd "$work/run"
  (
    fail() { echo "FAIL: $*"; exit 1; }
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    "$korvane" --help >"$work/help.txt" 2>&1 || fail "--help exited $?"
    grep -q -- '--emulate' "$work/help.txt" && grep -q 'SIGUSR1' "$work/help.txt" || fail "--help tells too little"
    "$korvane" --version | grep -Eq '^korvane [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version"
    "$korvane" --emulate --version | grep -q '^korvane ' || fail "--version after --emulate"
    "$korvane" --frobnicate >/dev/null 2>"$work/err.txt"
    [ $? -eq 2 ] && grep -q 'unknown option --frobnicate' "$work/err.txt" || fail "an unknown option is no usage error"
    "$korvane" --emulate "$work/nosuch" >/dev/null 2>"$work/err.txt"
    [ $? -eq 2 ] && grep -q "no phone folder $work/nosuch" "$work/err.txt" || fail "a missing phone folder is no error"
    [ ! -e "$work/nosuch" ] || fail "a missing phone folder was made"
    "$korvane" --emulate "$work/phone" >/dev/null 2>"$work/err.txt"
    [ $? -eq 1 ] && grep -q 'no display' "$work/err.txt" || fail "without a display it must say so and exit 1"
    [ -z "$(ls drives)" ] || fail "a run without a display touched the mirror"
  ) || exit 1
  KORVANE_UNDER_XVFB=1 xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" \
    bash "$0" "$korvane" "$work"
  exit $?
fi

# ---- Inside the virtual X server.
work=$2
pid=
trap 'kill "${pid:-}" 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; echo "--- output"; cat "$work/out.log" "$work/err.log" 2>/dev/null; exit 1; }
# A home of its own: the side-bar places and the links of this run stay apart.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/runtime"
bookmarks="$XDG_CONFIG_HOME/gtk-3.0/bookmarks"
links="$XDG_RUNTIME_DIR/korvane-dos"
# until_true, box, confirm_box.
. "$(cd "$(dirname "$0")/../support" && pwd)/desktop.sh"
cd "$work/run"

start() {
  "$korvane" "$@" >"$work/out.log" 2>"$work/err.log" &
  pid=$!
}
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
# stop SIGNAL: the program ends with status 0 soon after the signal.
stop() {
  kill "-$1" "$pid"
  local i
  for ((i = 0; i < 300; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    box >/dev/null && confirm_box
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "korvane still runs 30 s after SIG$1"
  wait "$pid"
  local status=$?
  pid=
  [ $status -eq 0 ] || fail "korvane exited $status after SIG$1"
}
# Where FUSE is at hand the emulated phone's files are served as well.
served=
[ -e /dev/fuse ] && command -v fusermount3 >/dev/null && served="$XDG_RUNTIME_DIR/korvane/phone"
mirrored() {
  [ -f drives/a/mobile/note.txt ] || fail "no mirror of the phone: $*"
  [ -L "$links/x:" ] || fail "no drive link x: $*"
  grep -q 'Телефон /a' "$bookmarks" 2>/dev/null || fail "no side-bar place for /a: $*"
  [ -z "$served" ] || cmp -s "$served/a/mobile/note.txt" "$work/phone/a/mobile/note.txt" ||
    fail "the served note.txt is not the phone's: $*"
}
torn_down() {
  [ ! -e drives/a ] && [ ! -e drives/b ] && [ ! -e drives/c ] || fail "the mirror is still there: $*"
  [ -z "$(ls -A "$links" 2>/dev/null)" ] || fail "drive links left: $(ls "$links") $*"
  ! grep -q 'Телефон /' "$bookmarks" 2>/dev/null || fail "a side-bar place is left: $*"
  [ -z "$served" ] || ! mountpoint -q "$served" || fail "the phone's files are still served: $*"
}
ready='Файловая система готова!'

# Unplugged and plugged in again by the signals, then Ctrl+C.
start --emulate "$work/phone"
wait_for 1 "$ready"
mirrored "after the start"
kill -USR1 "$pid"
wait_for 1 'Телефон отключен!'
torn_down "after SIGUSR1"
kill -USR2 "$pid"
wait_for 2 "$ready"
mirrored "after SIGUSR2"
# A file written just before Ctrl+C has not been quiet long enough to be
# sent: the teardown keeps it.
echo "mine" >drives/a/mobile/late.txt
stop INT
torn_down "after SIGINT"
kept=$(find drives -name late.txt -path '*не-скопировано*' | head -n 1)
[ -n "$kept" ] && [ "$(cat "$kept")" = mine ] || fail "the file that did not reach the phone was not kept"
[ ! -e "$work/phone/a/mobile/late.txt" ] || fail "late.txt reached the phone after all"
[ -f "$work/phone/a/mobile/note.txt" ] || fail "the phone's own file is gone"
# By default the terminal hears what a user needs: where the folders appear,
# the boxes and balloons as read, no debug events.
grep -q "the phone's folders appear in $work/run/drives" "$work/out.log" || fail "it did not say where the mirror is"
! grep -q '^debug: ' "$work/out.log" || fail "debug events without -v"
! grep -qF 'найден!\n' "$work/out.log" || fail "a line break shown as \\n without -v"

# SIGTERM ends it the same way. --desktop after the folder is an option, and
# the folder is the one named from where the program started.
start --emulate "$work/phone" --desktop -v --trace "$work/k.trace"
wait_for 1 "$ready"
[ ! -e ./--desktop ] || fail "--desktop was taken as a folder"
cd "$XDG_DATA_HOME/korvane" || fail "--desktop made no working folder"
mirrored "before SIGTERM"
stop TERM
torn_down "after SIGTERM"
# -v prints the components' debug events; --trace kept the modem's switch
# line and the transfers.
grep -q '^debug: P2K: ' "$work/out.log" || fail "no debug events with -v"
head -1 "$work/k.trace" | grep -qx '# korvane trace 1' || fail "no trace header"
grep -q ' at out AT+Mode=8$' "$work/k.trace" || fail "the trace lacks the modem's switch"
grep -q ' control c1' "$work/k.trace" || fail "the trace lacks the control transfers"
echo "stop and replug: ok"
