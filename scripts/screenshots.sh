#!/usr/bin/env bash
# Makes the README's pictures again from the emulated phone, under a virtual
# X server with a tray host: the served phone in a GTK file manager's side
# bar with the phone's free space, the tray icon's menu, the mirror-ready
# balloon, and the copy window in Russian and in English (from the demo's
# road). Needs xvfb, trayer, xdotool, x11-apps, netpbm and pcmanfm.
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]   (default: build, docs)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=$(mkdir -p "${2:-$here/docs}" && cd "${2:-$here/docs}" && pwd)
korvane=$build/programs/korvane/korvane
for tool in xvfb-run trayer xdotool xwd xwdtopnm pnmtopng pcmanfm; do
  command -v $tool >/dev/null || { echo "screenshots: $tool is missing (scripts/deps.sh build installs all but pcmanfm: apt-get install pcmanfm)"; exit 1; }
done
work=$(mktemp -d /tmp/korvane-shots-XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ -z "${KORVANE_SHOTS_INSIDE:-}" ]; then
  KORVANE_SHOTS_INSIDE=1 xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x800x24" \
    "$0" "$build" "$out"
  exit $?
fi

# ---- Inside the virtual X server: a home of its own for this run.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/runtime XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$work/run/drives" && mkdir -m 700 "$XDG_RUNTIME_DIR"
. "$here/tests/support/desktop.sh"
shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1.png" 2>/dev/null; echo "$out/$1.png"; }
trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
tray=$!
sleep 1

# The copy window of the demo's road, in both languages.
for language in ru en; do
  (cd "$work/run" && "$korvane" --language $language --demo "$work/demo-$language" >"$work/demo-$language.log" 2>&1) ||
    { echo "screenshots: the demo's road failed"; cat "$work/demo-$language.log"; exit 1; }
  suffix=""; [ $language = en ] && suffix=-en
  cp "$work/demo-$language/form2.png" "$out/korvane-copy-window$suffix.png"
  echo "$out/korvane-copy-window$suffix.png"
done

# The emulated phone mirrored and served, as a user sees it after the start.
mkdir -p "$work/phone"
cd "$work/run"
"$korvane" --language ru --emulate >"$work/korvane.log" 2>&1 &
korvane_pid=$!
cleanup() { kill "$korvane_pid" 2>/dev/null; wait "$korvane_pid" 2>/dev/null; kill "$tray" 2>/dev/null; true; }
trap 'cleanup; rm -rf "$work"' EXIT
until_true 30 box >/dev/null || { echo "screenshots: no folder-list box"; cat "$work/korvane.log"; exit 1; }
until_true 10 confirm_box || { echo "screenshots: the folder-list box stays"; exit 1; }
served=$XDG_RUNTIME_DIR/korvane/phone
until_true 20 grep -q "Файловая система готова" "$work/korvane.log" ||
  { echo "screenshots: no ready balloon"; cat "$work/korvane.log"; exit 1; }
sleep 0.5
shot korvane-mirror-ready
until_true 10 mountpoint -q "$served" || { echo "screenshots: the phone's files are not served"; exit 1; }

# The file manager on the served phone: its side bar holds the phone's
# volumes, its status line the phone's own free space.
pcmanfm --no-desktop "$served/a/mobile/picture" >/dev/null 2>&1 &
fm=$!
until_true 15 xdotool search --onlyvisible --class pcmanfm >/dev/null || { echo "screenshots: no file manager"; exit 1; }
window=$(xdotool search --onlyvisible --class pcmanfm | head -1)
xdotool windowsize "$window" 900 560 windowmove "$window" 60 60
sleep 2
shot korvane-file-manager
kill $fm 2>/dev/null && wait $fm 2>/dev/null || true
sleep 0.5

# The tray icon's menu: the icon is the tray's last one, at the screen's top right.
xdotool mousemove 1266 14 click 3
sleep 1
shot korvane-tray-menu
xdotool key Escape
cleanup
