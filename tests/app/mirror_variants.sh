#!/usr/bin/env bash
# Korvane on the real Linux backend mirrors each kind of phone the emulator
# can be, on a umockdev bus under a virtual X server with a tray host: a
# P2K05 phone plugged in as its 3G modem, a classic phone whose command
# interface is not 8, and a phone with the volumes of a 3G model (/e
# beside /a, /b, /c: the mirror keeps its three drives). For each, a file
# copied into x: reaches the phone.
# Usage: tests/app/mirror_variants.sh KORVANE UMOCKDEV_PHONE
set -uo pipefail
korvane=$(readlink -f "$1")
umockdev_phone=$(readlink -f "$2")
helpers="$(cd "$(dirname "$0")/../support" && pwd)/desktop.sh"
for tool in xvfb-run xdotool trayer; do
  command -v $tool >/dev/null || { echo "mirror-variants: $tool is missing"; exit 77; }
done

inner=$(mktemp /tmp/korvane-variants-XXXXXX.sh)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
set -uo pipefail
. "$HELPERS"
fail() { echo "mirror-variants ($VARIANT): $*"; tail -20 "$WORK/korvane.log"; exit 1; }
trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
sleep 1
(cd "$WORK/run" && exec "$KORVANE") >"$WORK/korvane.log" 2>&1 &
korvane=$!
until_true 60 test -e "$WORK/run/drives/a/mobile" || fail "no mirror"
until_true 30 box >/dev/null || fail "no box with the folder list"
until_true 10 confirm_box || fail "the folder list's box could not be confirmed"
for v in a b c; do [ -d "$WORK/run/drives/$v" ] || fail "no drives/$v"; done
[ -e "$WORK/run/drives/e" ] && fail "a fourth volume was mirrored"
sleep 1
head -c 3000 /dev/urandom >"$WORK/run/drives/a/variant.bin"
# The copy window is open after the build: the copy is announced by a box.
arrived() { box >/dev/null && confirm_box; cmp -s "$WORK/phone/a/variant.bin" "$WORK/run/drives/a/variant.bin"; }
until_true 20 arrived || fail "the copy did not reach the phone"
kill $korvane
wait $korvane 2>/dev/null
exit 0
INNER

status=0
for variant in "--p2k05 --mode modem" "--command-interface 5" "--volumes /a,/b,/c,/e"; do
  work=$(mktemp -d /tmp/korvane-variant-XXXXXX)
  mkdir -p "$work/run/drives" "$work/phone" "$work/home" "$work/state" && mkdir -m 700 "$work/runtime"
  # shellcheck disable=SC2086 # the variant is its options
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
    HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" \
    HELPERS="$helpers" WORK="$work" KORVANE="$korvane" VARIANT="$variant" \
    xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" \
    "$umockdev_phone" $variant --storage "$work/phone" --sample --timeout 120 -- bash "$inner" ||
    status=1
  fusermount3 -u -z "$work/runtime/korvane/phone" 2>/dev/null
  [ -n "${KORVANE_KEEP:-}" ] || rm -rf "$work"
done
[ $status -eq 0 ] && echo "mirror-variants: a P2K05 phone, a command interface of 5 and a phone with /e all mirrored, uploads arrived"
exit $status
