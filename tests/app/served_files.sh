#!/usr/bin/env bash
# The phone's real files served by Korvane itself while it mirrors the
# phone, on the real Linux backend against the emulated phone on a umockdev
# bus, with the kernel's FUSE, under a virtual X server with a tray host:
# reads of every size through the served folder are the phone's bytes,
# writes, folders, removals and moves reach the phone and the mirror follows them, rsync -a a second time sends
# nothing (the times it set are kept), an upload through the mirror
# and a read through the served folder at the same time both arrive whole,
# the placeholders cannot be read by other programs, korvane-mount points at
# the served folder, korvane-p2k works through the served folder with the
# answers the phone itself gives it (an unplug that cuts its download and a
# delete the phone refuses included), an unplug during a read fails it with EIO and the mirror goes,
# and a start after a kill leaves no dead mount behind.
# Usage: tests/app/served_files.sh KORVANE UMOCKDEV_PHONE KORVANE_MOUNT [KORVANE_P2K]
# (KORVANE_P2K defaults to the one built beside KORVANE_MOUNT)
set -uo pipefail
korvane=$(readlink -f "$1")
umockdev_phone=$(readlink -f "$2")
korvane_mount=$(readlink -f "$3")
korvane_p2k=$(readlink -f "${4:-$(dirname "$korvane_mount")/../korvane-p2k/korvane-p2k}")
[ -x "$korvane_p2k" ] || { echo "served-files: no korvane-p2k at $korvane_p2k"; exit 1; }
for tool in xvfb-run xdotool trayer fusermount3; do
  command -v $tool >/dev/null || { echo "served-files: $tool is missing"; exit 77; }
done
[ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "served-files: /dev/fuse is missing or not usable"; exit 77; }

work=$(mktemp -d /tmp/korvane-served-XXXXXX)
cleanup() {
  fusermount3 -u -z "$work/runtime/korvane/phone" 2>/dev/null
  [ -n "${KORVANE_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run/drives" "$work/phone/a/mobile" "$work/phone/a/x" "$work/home" "$work/state" && mkdir -m 700 "$work/runtime"
# A file the phone refuses to delete.
echo kept >"$work/phone/a/x/del.txt"
mkfifo "$work/control"
# The files read back: every edge of the phone's 1024-byte block, and more.
for size in 0 1 1023 1024 1025 1048576; do head -c $size /dev/urandom >"$work/phone/a/mobile/s$size.bin"; done
head -c 1048576 /dev/urandom >"$work/phone/a/big.bin"
head -c 307200 /dev/urandom >"$work/in.bin"
head -c 1048576 /dev/urandom >"$work/up.bin"

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
fail() { echo "served-files: $*"; tail -20 "$WORK"/korvane*.log 2>/dev/null; exit 1; }
. "$HELPERS"
served=$XDG_RUNTIME_DIR/korvane/phone
is_served() { grep -qs " $served fuse" /proc/mounts; }
mirrored() {
  until_true 60 test -e "$WORK/run/drives/a/mobile" || fail "no mirror ($1)"
  until_true 30 box >/dev/null || fail "no box with the folder list ($1)"
  until_true 10 confirm_box || fail "the folder list's box could not be confirmed ($1)"
  until_true 10 is_served || fail "the phone's files are not served ($1)"
}
start() {
  (cd "$WORK/run" && exec "$KORVANE") >"$WORK/korvane-$1.log" 2>&1 &
  korvane=$!
  mirrored "$1"
}

trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
sleep 1
start first

# The side bar's place of the volume leads to the served folder.
grep -q "^file://$served/a " "$HOME/.config/gtk-3.0/bookmarks" || fail "no place for the served volume: $(cat "$HOME/.config/gtk-3.0/bookmarks" 2>&1)"
grep -q "/drives/a " "$HOME/.config/gtk-3.0/bookmarks" && fail "a place leads into the mirror while the files are served"

# Reads through the served folder are the phone's bytes, whatever the size.
for size in 0 1 1023 1024 1025 1048576; do
  cmp "$served/a/mobile/s$size.bin" "$WORK/phone/a/mobile/s$size.bin" || fail "s$size.bin read through the served folder differs"
done
volumes=$(python3 -c 'import os, sys; print(os.getxattr(sys.argv[1], "user.korvane.volumes").decode())' "$served")
[[ $volumes == "/a"* ]] || fail "the served root names the volumes as '$volumes'"

# Writes, folders and removals reach the phone.
cp "$WORK/in.bin" "$served/a/in.bin" || fail "cp into the served folder failed"
cmp "$WORK/phone/a/in.bin" "$WORK/in.bin" || fail "the copy in is not on the phone"
# It shows in the mirror too, as every phone file does: a placeholder two bytes longer.
until_true 10 test -e "$WORK/run/drives/a/in.bin" || fail "the copy in through the served folder is not in the mirror"
[ "$(stat -c %s "$WORK/run/drives/a/in.bin")" = $(( $(stat -c %s "$WORK/in.bin") + 2 )) ] || fail "the mirror's file for the copy in is no placeholder"
cp "$WORK/in.bin" "$served/a/mobile/deeper/in.bin" 2>/dev/null || { mkdir -p "$served/a/mobile/deeper" && cp "$WORK/in.bin" "$served/a/mobile/deeper/in.bin"; } || fail "cp into a new served folder failed"
until_true 10 test -e "$WORK/run/drives/a/mobile/deeper/in.bin" || fail "a copy into a new served folder is not in the mirror"
mkdir -p "$served/a/new/deep" && [ -d "$WORK/phone/a/new/deep" ] || fail "mkdir -p did not reach the phone"
rmdir "$served/a/new/deep" && [ ! -e "$WORK/phone/a/new/deep" ] || fail "rmdir did not reach the phone"
rm "$served/a/in.bin" && [ ! -e "$WORK/phone/a/in.bin" ] || fail "rm did not reach the phone"
# The mirror follows: the placeholder of the removed file goes, a file moved
# takes its placeholder along (sent nowhere, told as nothing), and a folder
# moved leaves no empty folder behind.
until_true 10 test ! -e "$WORK/run/drives/a/in.bin" || fail "the placeholder of a file removed through the served folder stayed"
until_true 10 test -d "$WORK/run/drives/a/new" || fail "a folder made through the served folder is not in the mirror"
until_true 10 test ! -e "$WORK/run/drives/a/new/deep" || fail "a folder removed through the served folder stayed in the mirror"
mv "$served/a/mobile/deeper" "$served/a/moved" && [ -f "$WORK/phone/a/moved/in.bin" ] && [ ! -e "$WORK/phone/a/mobile/deeper" ] || fail "mv of a folder did not reach the phone"
until_true 10 test -e "$WORK/run/drives/a/moved/in.bin" || fail "the placeholder did not follow its folder moved through the served folder"
until_true 10 test ! -e "$WORK/run/drives/a/mobile/deeper" || fail "the folder moved through the served folder stayed in the mirror"
mv "$served/a/moved/in.bin" "$served/a/moved/renamed.bin" && [ -f "$WORK/phone/a/moved/renamed.bin" ] || fail "mv of a file did not reach the phone"
until_true 10 test -e "$WORK/run/drives/a/moved/renamed.bin" || fail "the placeholder did not follow its file moved through the served folder"
[ "$(stat -c %s "$WORK/run/drives/a/moved/renamed.bin")" = $(( $(stat -c %s "$WORK/in.bin") + 2 )) ] || fail "the moved file's mirror file is no placeholder"
[ ! -e "$WORK/run/drives/a/moved/in.bin" ] || fail "the moved file's old placeholder stayed"
sleep 1
# Had the mirror taken the moves for the user's, their placeholders' bytes would be on the phone now.
cmp -s "$WORK/phone/a/moved/renamed.bin" "$WORK/in.bin" || fail "a placeholder moved in the mirror was sent to the phone"
rm "$served/a/moved/renamed.bin" && rmdir "$served/a/moved" || fail "rm and rmdir through the served folder failed"
until_true 10 test ! -e "$WORK/run/drives/a/moved" || fail "the mirror kept a folder removed through the served folder"

# rsync -a into the served folder twice: the times it sets are kept on the
# host, so the second run finds every file as it left it and sends nothing.
if command -v rsync >/dev/null; then
  mkdir -p "$WORK/sync/sub" && head -c 3000 /dev/urandom >"$WORK/sync/one.bin" && head -c 70000 /dev/urandom >"$WORK/sync/sub/two.bin"
  rsync -a "$WORK/sync/" "$served/a/sync/" && diff -r "$WORK/sync" "$WORK/phone/a/sync" || fail "rsync -a into the served folder did not arrive"
  written=$(find "$WORK/phone/a/sync" -type f -printf '%p %T@\n' | sort)
  out=$(rsync -a --stats "$WORK/sync/" "$served/a/sync/") || fail "the second rsync -a into the served folder: $out"
  [[ $out == *"Number of regular files transferred: 0"* ]] || fail "the second rsync -a sent files again: $out"
  [ "$(find "$WORK/phone/a/sync" -type f -printf '%p %T@\n' | sort)" = "$written" ] || fail "the second rsync -a wrote to the phone"
fi

# An upload through the mirror and a read through the served folder at once:
# the phone holds one open file, and both arrive whole.
cp "$WORK/up.bin" "$WORK/run/drives/a/up.bin"
# The copy window is open: the upload's batch says so once, in a box.
if until_true 10 box >/dev/null; then until_true 10 confirm_box || fail "the upload's box could not be confirmed"; fi
cat "$served/a/big.bin" >"$WORK/big.out" || fail "the read during the upload failed"
until_true 30 cmp -s "$WORK/phone/a/up.bin" "$WORK/up.bin" || fail "the upload beside the read did not arrive whole"
cmp "$WORK/big.out" "$WORK/phone/a/big.bin" || fail "the read beside the upload differs"

# A placeholder is no file for other programs: only its owner may write it.
[ "$(stat -c %a "$WORK/run/drives/a/big.bin")" = 200 ] || fail "a placeholder can be read by other programs ($(stat -c %a "$WORK/run/drives/a/big.bin"))"

# korvane-mount points at the served folder.
out=$("$KORVANE_MOUNT" -f 2>&1)
[ $? -eq 0 ] && [[ $out == *"already served at $served"* ]] || fail "korvane-mount beside Korvane: $out"

# korvane-p2k beside Korvane works through the served folder: the phone's
# bytes both ways, and the answers it gives are checked against the phone's
# own once the program has ended.
p2k() { "$KORVANE_P2K" "$@" 2>>"$WORK/p2k.err"; }
p2k info >"$WORK/info.served" || fail "korvane-p2k info beside Korvane: $(cat "$WORK/p2k.err")"
model=$(python3 -c 'import os, sys; print(os.getxattr(sys.argv[1], "user.korvane.model").decode())' "$served")
grep -qx "model:   $model" "$WORK/info.served" && grep -q "^volumes: /a" "$WORK/info.served" && grep -q "^free /a: " "$WORK/info.served" || fail "korvane-p2k info beside Korvane said: $(cat "$WORK/info.served")"
p2k ls /a/mobile >"$WORK/ls.served" || fail "korvane-p2k ls beside Korvane: $(cat "$WORK/p2k.err")"
grep -Eq '^ +1025  [0-9A-F]{4}  /a/mobile/s1025\.bin$' "$WORK/ls.served" || fail "korvane-p2k ls beside Korvane said: $(cat "$WORK/ls.served")"
p2k get /a/mobile/s1048576.bin "$WORK/got.bin" >/dev/null || fail "korvane-p2k get beside Korvane: $(cat "$WORK/p2k.err")"
cmp "$WORK/got.bin" "$WORK/phone/a/mobile/s1048576.bin" || fail "korvane-p2k get beside Korvane brought other bytes"
p2k put "$WORK/in.bin" /a/mobile/put.bin >/dev/null || fail "korvane-p2k put beside Korvane: $(cat "$WORK/p2k.err")"
cmp "$WORK/phone/a/mobile/put.bin" "$WORK/in.bin" || fail "korvane-p2k put beside Korvane: the file on the phone differs"
p2k put "$WORK/in.bin" /a/mobile/put.bin >/dev/null && fail "korvane-p2k put beside Korvane replaced a file without -f"
# sync through the served folder judges by the record the program keeps: a
# second run finds every file as the first left it and sends nothing.
mkdir -p "$WORK/tosync" && head -c 3000 /dev/urandom >"$WORK/tosync/one.bin" && head -c 5000 /dev/urandom >"$WORK/tosync/two.bin"
p2k sync "$WORK/tosync" /a/synced >"$WORK/sync1.out" || fail "korvane-p2k sync beside Korvane: $(cat "$WORK/p2k.err")"
grep -q "^2 files, 8000 bytes uploaded" "$WORK/sync1.out" || fail "the first sync beside Korvane said: $(cat "$WORK/sync1.out")"
p2k sync "$WORK/tosync" /a/synced >"$WORK/sync2.out" || fail "the second korvane-p2k sync beside Korvane: $(cat "$WORK/p2k.err")"
grep -q "^0 files, 0 bytes uploaded.*; 2 unchanged" "$WORK/sync2.out" || fail "the second sync beside Korvane sent again: $(cat "$WORK/sync2.out")"
p2k ls /a/mobile >"$WORK/ls.served" && p2k df >"$WORK/df.served" && p2k info >"$WORK/info.served" || fail "korvane-p2k ls, df or info beside Korvane: $(cat "$WORK/p2k.err")"
# A delete the phone refuses is told as the phone's refusal through the
# served folder, not as a phone that stopped answering, and the file stays.
p2k rm /a/x/del.txt >/dev/null
status=$?
[ $status -eq 1 ] || fail "korvane-p2k rm beside Korvane of a file the phone keeps exited $status"
grep -q "the phone refused to delete /a/x/del.txt$" "$WORK/p2k.err" || fail "korvane-p2k rm beside Korvane of a file the phone keeps said: $(tail -2 "$WORK/p2k.err")"
[ -e "$WORK/phone/a/x/del.txt" ] || fail "the file the phone refused to delete is gone"
p2k restart >/dev/null && fail "korvane-p2k restart beside Korvane succeeded"
grep -q "holds the phone" "$WORK/p2k.err" || fail "korvane-p2k restart beside Korvane said: $(cat "$WORK/p2k.err")"

# An unplug during a read fails the read; the mirror goes and so do the served files.
echo "unplug-after 200" >"$CONTROL"
if cat "$served/a/mobile/s1048576.bin" >/dev/null 2>"$WORK/cat.err"; then fail "a read cut by the unplug succeeded"; fi
grep -q "Input/output error" "$WORK/cat.err" || fail "the cut read said: $(cat "$WORK/cat.err")"
until_true 30 test ! -e "$WORK/run/drives/a" || fail "the mirror stayed after the unplug"
until_true 10 bash -c "! grep -qs ' $served fuse' /proc/mounts" || fail "the served files stayed after the unplug"
grep -qs "^file://$served/" "$HOME/.config/gtk-3.0/bookmarks" && fail "the served volume's place stayed after the unplug"

# Back again: mirrored and served anew; killed while serving, the next
# start finds no dead mount in its way.
echo "plug" >"$CONTROL"
mirrored "after the replug"
kill -9 $korvane
wait $korvane 2>/dev/null
start second
cmp "$served/a/mobile/s1025.bin" "$WORK/phone/a/mobile/s1025.bin" || fail "after a kill and a start the files are not served"

# korvane-p2k's download through the served folder cut by an unplug: it says
# so as against the phone, and leaves no file.
echo "unplug-after 200" >"$CONTROL"
p2k get /a/mobile/s1048576.bin "$WORK/cut.bin" >/dev/null && fail "korvane-p2k get cut by the unplug succeeded"
grep -q "the phone was unplugged during the download of /a/mobile/s1048576.bin" "$WORK/p2k.err" || fail "korvane-p2k get cut by the unplug said: $(tail -3 "$WORK/p2k.err")"
[ -e "$WORK/cut.bin" ] && fail "korvane-p2k get cut by the unplug left a file"
until_true 30 test ! -e "$WORK/run/drives/a" || fail "the mirror stayed after the unplug during korvane-p2k get"
echo "plug" >"$CONTROL"
mirrored "after korvane-p2k's unplug"

# A write through the served folder cut by an unplug: its bytes are kept for
# the user alone, with the copy's modes, and the program says where.
head -c 1048576 /dev/urandom >"$WORK/private.bin" && chmod 600 "$WORK/private.bin"
echo "unplug-after 200" >"$CONTROL"
cp "$WORK/private.bin" "$served/a/mobile/private.bin" 2>/dev/null && fail "a write cut by the unplug succeeded"
until_true 30 grep -q "/a/mobile/private.bin did not reach the phone; its content is kept in " "$WORK/korvane-second.log" || fail "the program did not say where the cut write is kept: $(tail -5 "$WORK/korvane-second.log")"
kept=$(sed -n 's|.*/a/mobile/private.bin did not reach the phone; its content is kept in ||p' "$WORK/korvane-second.log" | tail -1)
cmp "$kept" "$WORK/private.bin" || fail "the kept copy of the cut write differs"
[ "$(stat -c %a "$kept")" = 600 ] || fail "the kept copy of a private file is $(stat -c %a "$kept")"
[ "$(stat -c %a "$(dirname "$kept")")" = 700 ] && [ "$(stat -c %a "$HOME/.local/share/korvane/не-скопировано")" = 700 ] || fail "the kept copy's folders are open to others"
[ "$(stat -c %a "$XDG_STATE_HOME/korvane")" = 700 ] && [ "$(stat -c %a "$XDG_STATE_HOME"/korvane/*.record | sort -u)" = 600 ] || fail "the upload record is open to others"
until_true 30 test ! -e "$WORK/run/drives/a" || fail "the mirror stayed after the unplug during a write"
echo "plug" >"$CONTROL"
mirrored "after the unplug during a write"
kill $korvane
wait $korvane 2>/dev/null
is_served && fail "the served files stayed after the program ended"
# The phone itself answers korvane-p2k as the served folder did.
p2k ls /a/mobile >"$WORK/ls.phone" && p2k df >"$WORK/df.phone" && p2k info >"$WORK/info.phone" || fail "korvane-p2k after Korvane: $(cat "$WORK/p2k.err")"
p2k rm /a/x/del.txt >/dev/null && fail "korvane-p2k rm after Korvane deleted a file the phone keeps"
grep -q "the phone refused to delete /a/x/del.txt (generic failure)$" "$WORK/p2k.err" || fail "korvane-p2k rm after Korvane of a file the phone keeps said: $(tail -2 "$WORK/p2k.err")"
diff "$WORK/ls.served" "$WORK/ls.phone" || fail "korvane-p2k ls through the served folder differs from the phone's"
diff "$WORK/df.served" "$WORK/df.phone" || fail "korvane-p2k df through the served folder differs from the phone's"
diff <(grep -v '^device:' "$WORK/info.served") <(grep -v '^device:' "$WORK/info.phone") || fail "korvane-p2k info through the served folder differs from the phone's"
echo "served-files: reads, writes, folders, removals, a read beside an upload, an unplug and a kill all as they should be"
INNER

env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
  HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" TMPDIR="$work" \
  HELPERS="$(cd "$(dirname "$0")/../support" && pwd)/desktop.sh" WORK="$work" CONTROL="$work/control" KORVANE="$korvane" KORVANE_MOUNT="$korvane_mount" KORVANE_P2K="$korvane_p2k" \
  xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" \
  "$umockdev_phone" --storage "$work/phone" --control "$work/control" --timeout 200 --refuse-delete /a/x/del.txt \
  -- bash "$work/inner.sh"
