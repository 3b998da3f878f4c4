#!/usr/bin/env bash
# Runs Korvane as the desktop's menu starts it, with a fresh home, against
# the emulated phone on a umockdev bus (plugged in as a modem), under a
# virtual X server with a tray host, and checks what a user would see: the
# mirror built under $XDG_DATA_HOME/korvane/drives, the phone's volumes in
# the GTK bookmarks, a second start handed over to the first one (its Phone
# window reads the phone, and the mirror is built again as it was), and both
# mirror and bookmarks gone at the unplug.
# Usage: scripts/desktop-check.sh DESKTOP_FILE BIN_DIR UMOCKDEV_PHONE [SCREENSHOT_DIR]
#   DESKTOP_FILE: the installed korvane.desktop; BIN_DIR: where its command is.
set -uo pipefail
desktop=$1
bin=$(cd "$2" && pwd)
umockdev_phone=$3
shots=${4:-}
for tool in xvfb-run xdotool xwd xwdtopnm pnmtopng; do
  command -v $tool >/dev/null || { echo "desktop check: $tool is missing"; exit 77; }
done

work=$(mktemp -d /tmp/korvane-desktop-XXXXXX)
[ -n "${KORVANE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" && mkdir -m 700 "$work/runtime"
mkfifo "$work/control"
command=$(sed -n 's/^Exec=//p' "$desktop" | head -1)
[ -n "$command" ] || { echo "desktop check: no Exec line in $desktop"; exit 1; }

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
data=$HOME/.local/share/korvane
bookmarks=$HOME/.config/gtk-3.0/bookmarks
fail() { echo "desktop check: $*"; cat "$WORK/korvane.log" "$WORK/second.log" 2>/dev/null | tail -30; exit 1; }
shot() { [ -n "$SHOTS" ] && xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$SHOTS/$1.png" 2>/dev/null; return 0; }
# until_true, box, confirm_box.
. "$HELPERS"
has_mirror() { [ -e "$data/drives/a/mobile" ]; }
# The places lead to the phone's served files where FUSE serves them, else
# to the mirror.
served=$XDG_RUNTIME_DIR/korvane/phone
place_of() { if grep -qs " $served fuse" /proc/mounts; then echo "$served/$1"; else echo "$data/drives/$1"; fi; }
has_bookmarks() { grep -q "^file://$(place_of a) Телефон /a\$" "$bookmarks" 2>/dev/null; }
no_mirror() { [ -z "$(ls -A "$data/drives" 2>/dev/null)" ]; }
no_bookmarks() { ! grep -q "korvane/drives\|korvane/phone" "$bookmarks" 2>/dev/null; }

trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
sleep 1
# The desktop entry's command, as the menu runs it (in the home folder).
cd "$HOME"
eval "exec $COMMAND" >"$WORK/korvane.log" 2>&1 &
korvane=$!
# The modem is switched, the phone comes back in P2K mode, is listed, and
# the folder list is shown in a box.
until_true 60 has_mirror || fail "no mirror under $data/drives"
until_true 30 box >/dev/null || fail "no box with the folder list"
sleep 1
shot desktop-folder-list
until_true 10 confirm_box || fail "the folder list's box could not be confirmed"
until_true 20 has_bookmarks || fail "no bookmarks in $bookmarks: $(cat "$bookmarks" 2>/dev/null)"
grep -q "^file://$(place_of b) Телефон /b\$" "$bookmarks" || fail "no bookmark for /b"
shot desktop-mirrored
[ -e "$HOME/drives" ] && fail "a drives folder was made in the home folder"

# A second start hands over to the first one, which opens its Phone window,
# and ends. The window reads the phone: the phone goes to modem mode for its
# data and comes back, so the mirror goes and is built again as it was (its
# folder list's box confirmed again).
before=$(cd "$data/drives" && find . | sort | md5sum)
eval "exec $COMMAND" >"$WORK/second.log" 2>&1 &
second=$!
until_true 20 grep -qs "already runs" "$WORK/second.log" || fail "the second start did not say that Korvane runs"
wait $second; status=$?
[ $status -eq 0 ] || fail "the second start ended with $status"
sleep 0.5
shot desktop-second-start
kill -0 $korvane 2>/dev/null || fail "the first Korvane ended"
mirror_as_before() {
  box >/dev/null && confirm_box
  [ "$(cd "$data/drives" 2>/dev/null && find . | sort | md5sum)" = "$before" ] && ! box >/dev/null
}
sleep 2
until_true 90 mirror_as_before || fail "the mirror was not built again as it was after the Phone window's read"
kill -0 $korvane 2>/dev/null || fail "the first Korvane ended"

# Unplugged: the mirror and the bookmarks go.
echo unplug >"$CONTROL"
until_true 30 no_mirror || fail "the mirror is still there after the unplug: $(ls "$data/drives")"
until_true 10 no_bookmarks || fail "the bookmarks are still there after the unplug"
shot desktop-unplugged
kill $korvane; wait $korvane 2>/dev/null
echo "desktop check: mirror in $data/drives, bookmarks, second start handed over, both gone at the unplug"
INNER

[ -n "$shots" ] && mkdir -p "$shots" && shots=$(cd "$shots" && pwd)
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY \
  HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PATH="$bin:$PATH" \
  HELPERS="$(cd "$(dirname "$0")/../tests/support" && pwd)/desktop.sh" WORK="$work" CONTROL="$work/control" COMMAND="$command" SHOTS="$shots" \
  xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" \
  "$umockdev_phone" --mode modem --sample --control "$work/control" --timeout 150 -- bash "$work/inner.sh"
