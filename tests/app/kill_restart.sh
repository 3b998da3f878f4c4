#!/usr/bin/env bash
# Korvane killed (SIGKILL) in the middle of an upload and started again with
# the phone still attached, on the real Linux backend against the emulated
# phone on a umockdev bus, under a virtual X server with a tray host. After
# the restart: the phone holds no part of the cut file and every file it held
# before, the mirror is complete, and the user's file is on the phone or in
# the kept folder, never lost.
# Usage: tests/app/kill_restart.sh KORVANE UMOCKDEV_PHONE
set -uo pipefail
korvane=$(readlink -f "$1")
umockdev_phone=$(readlink -f "$2")
for tool in xvfb-run xdotool trayer; do
  command -v $tool >/dev/null || { echo "kill-restart: $tool is missing"; exit 77; }
done

work=$(mktemp -d /tmp/korvane-kill-XXXXXX)
[ -n "${KORVANE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run/drives" "$work/phone" "$work/home" "$work/state" && mkdir -m 700 "$work/runtime"
mkfifo "$work/control"
head -c 102400 /dev/urandom >"$work/big.bin"

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
fail() { echo "kill-restart: $*"; tail -20 "$WORK"/korvane*.log 2>/dev/null; exit 1; }
. "$HELPERS"
phone_files() { (cd "$WORK/phone" && find . -type f -print0 | sort -z | xargs -0r md5sum); }
in_flight() { grep -qs '^F ' "$XDG_STATE_HOME"/korvane/*.record; }
# The copy window is open after the build: a file copied meanwhile is
# announced by a box ("one file at a time") and goes once it is confirmed.
sending() { in_flight && return 0; box >/dev/null && confirm_box; in_flight; }
# Starts Korvane and waits for its mirror, the folder list's box confirmed.
start() {
  (cd "$WORK/run" && exec "$KORVANE" -v) >"$WORK/korvane-$1.log" 2>&1 &
  korvane=$!
  until_true 60 test -e "$WORK/run/drives/a/mobile" || { echo "no mirror ($1)"; return 1; }
  until_true 30 box >/dev/null || { echo "no box with the folder list ($1)"; return 1; }
  until_true 10 confirm_box || { echo "the folder list's box could not be confirmed ($1)"; return 1; }
  sleep 1
}

trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
sleep 1
start first || fail "the first start failed"
before=$(phone_files)
# The phone stops answering one write of the upload; Korvane waits for it
# (two seconds at most) and is killed meanwhile.
echo "stall 12" >"$CONTROL"
cp "$WORK/big.bin" "$WORK/run/drives/a/big.bin"
until_true 10 sending || fail "the upload did not start"
sleep 0.6
kill -9 $korvane
wait $korvane 2>/dev/null
in_flight || fail "the upload was over before the kill"

# The testbed may drop the first client that opens the phone after one was
# killed holding it open (its preload library then stalls that client), or
# keep the killed client's claim of the phone, so that the second start is
# refused as busy (the kernel frees a killed process's claim at once): such
# a start is tried once more. It is the fake bus that failed, not Korvane.
if ! start second; then
  # Stalled in the preload library, the start says so only once a signal
  # breaks the stall, and may not end by itself then.
  kill $korvane 2>/dev/null; sleep 2; kill -9 $korvane 2>/dev/null; wait $korvane 2>/dev/null
  if grep -q "another program holds the phone" "$WORK/korvane-second.log"; then
    # The fake bus may never hear of the close of a client killed with a
    # stalled transfer in hand; a replug gives the phone a new node, with no
    # claim on it, as the kernel's release at the kill would.
    echo "kill-restart: the fake bus kept the killed run's claim of the phone; plugged in again"
    echo unplug >"$CONTROL"
    sleep 1
    echo plug >"$CONTROL"
  else
    grep -q "libumockdev-preload: Error communicating" "$WORK/korvane-second.log" ||
      { tail -20 "$WORK/korvane-second.log"; fail "the second start failed"; }
  fi
  start third || { tail -20 "$WORK/korvane-third.log"; fail "the third start failed"; }
fi
# The mirror shows every file the phone holds.
while IFS= read -r -d '' f; do
  [ -e "$WORK/run/drives/$f" ] || fail "the mirror lacks $f"
done < <(cd "$WORK/phone" && find . -type f -print0)
kill $korvane
wait $korvane 2>/dev/null
after=$(phone_files)
# Nothing of the phone's went, and no part of the cut file is left.
removed=$(comm -23 <(echo "$before") <(echo "$after"))
[ -z "$removed" ] || fail "phone files changed or deleted: $removed"
if [ -e "$WORK/phone/a/big.bin" ]; then
  cmp -s "$WORK/phone/a/big.bin" "$WORK/big.bin" || fail "a part of big.bin is on the phone ($(stat -c %s "$WORK/phone/a/big.bin") bytes)"
else
  kept=$(find "$WORK/run/drives" -path '*не-скопировано*' -name big.bin | head -1)
  [ -n "$kept" ] || fail "big.bin is neither on the phone nor kept: $(find "$WORK/run/drives" | head -30)"
  cmp -s "$kept" "$WORK/big.bin" || fail "the kept big.bin differs"
fi
grep -qs '^F ' "$XDG_STATE_HOME"/korvane/*.record && fail "the record still has an upload in flight"
echo "kill-restart: no part left, no phone file deleted, the user's file kept whole"
INNER

env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
  HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" \
  HELPERS="$(cd "$(dirname "$0")/../support" && pwd)/desktop.sh" WORK="$work" CONTROL="$work/control" KORVANE="$korvane" \
  xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" \
  "$umockdev_phone" --storage "$work/phone" --sample --control "$work/control" --timeout 150 -- bash "$work/inner.sh"
