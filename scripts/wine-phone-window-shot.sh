#!/usr/bin/env bash
# Photographs the Windows build's Phone window under Wine: `korvane.exe
# --emulate` inside Xvfb, its boxes confirmed until the emulated phone is
# mirrored, then a second start in the same folder, which has the running one
# open its Phone window and read the phone; the picture is the window's
# contacts tab once the mirror stands again. Needs xdotool, xwd (x11-apps)
# and netpbm.
# Usage: scripts/wine-phone-window-shot.sh BUILD_DIR OUTPUT_PNG
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
build=$(realpath "$1")
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
# Wine names host files in the locale's character set: the phone's folders are Cyrillic.
export LC_ALL=C.UTF-8
. "$here/wine-prefix.sh"
# until_true, box, confirm_box.
. "$here/../tests/support/desktop.sh"
work=$(mktemp -d /tmp/korvane-shot.XXXXXX)
mkdir -p "$work/drives"
cd "$work"
exe="$build/programs/korvane/korvane.exe"
ready='Файловая система готова!'
# wait_ready COUNT: until the mirror has been ready COUNT times, boxes confirmed meanwhile.
wait_ready() {
  for _ in $(seq 1 120); do
    [ "$(grep -cF -- "$ready" "$work/first.log")" -ge "$1" ] && return 0
    box >/dev/null && confirm_box || true
    sleep 0.5
  done
  echo "the mirror was not ready (x$1) in time"
  cat "$work/first.log"
  exit 1
}
wine "$exe" --emulate --language ru >"$work/first.log" 2>&1 &
wait_ready 1
wine "$exe" --emulate --language ru >"$work/second.log" 2>&1
cat "$work/second.log"
# The read sends the phone to modem mode and back: the mirror goes and comes again.
wait_ready 2
sleep 1
eval "$(xdotool search --onlyvisible --name '^Телефон$' getwindowgeometry --shell | head -6)"
xwd -root -silent | xwdtopnm 2>/dev/null | pnmcut -left "$X" -top "$Y" -width "$WIDTH" -height "$HEIGHT" |
  pnmtopng >"$out"
wineserver -k || true
rm -rf "$work"
