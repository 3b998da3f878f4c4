#!/usr/bin/env bash
# Runs the README's command blocks, in the README's order, as a new user
# would type them: every ```sh block runs in one shell (so cd and export
# carry over), in a home of its own, with the programs of this build first on
# PATH. The emulated phone is wherever the README puts umockdev-phone, and it
# stands in for the user's phone where the README calls korvane-p2k and
# korvane-mount by themselves: those two names run the programs on a fake
# bus with a sample phone (a mount in the foreground there, in the
# background of the shell). The home holds what a user's would: a ringtone
# in ~/Music. A block is left out only when the line before its fence says so:
#   <!-- recipes: skip (why) -->
# e.g. a block that opens windows, builds, installs or needs a real phone.
# Usage: tests/docs/readme_recipes.sh README.md DIR...   (DIRs go first on PATH)
set -uo pipefail
readme=$(readlink -f "$1")
shift
top=$(dirname "$readme")
work=$(mktemp -d /tmp/korvane-recipes-XXXXXX)
trap 'for m in $(grep -o " $work/[^ ]*" /proc/mounts); do fusermount3 -u "$m" 2>/dev/null; done; rm -rf "$work"' EXIT
mkdir -p "$work/home" && mkdir -m 700 "$work/runtime"

# The blocks, each with its first line number, into one script; the skipped ones named.
awk -v script="$work/recipes.sh" -v skipped="$work/skipped.txt" '
  /^```sh[[:space:]]*$/ {
    inblock = 1; skip = (prev ~ /^<!-- recipes: skip/); start = NR
    if (!skip) printf "echo \"== README.md:%d\"\n", NR >> script
    else print "README.md:" NR ": " prev >> skipped
    prev = $0; next
  }
  inblock && /^```[[:space:]]*$/ { inblock = 0; prev = $0; next }
  inblock && !skip { print >> script }
  { prev = $0 }
  END { if (inblock) { print "an unclosed block at line " start > "/dev/stderr"; exit 1 } }
' "$readme" || exit 1
[ -s "$work/recipes.sh" ] || { echo "no recipe found in $readme"; exit 1; }
[ -e /dev/fuse ] || { echo "recipes: no /dev/fuse here; the mount's recipes need it"; exit 77; }

path=$top/build/programs/korvane:$top/build/programs/korvane-p2k:$top/build/programs/korvane-mount:$top/build/tests/backend
for dir in "$@"; do path=$(readlink -f "$dir"):$path; done
# The user's shell: stops at the first failing command and says where.
(
  cd "$top" || exit 1
  export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/home/.local/share
  export XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state TMPDIR=$work
  export PATH=$path:$PATH
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$HOME/Music" && printf 'MThd\0\0\0\6' >"$HOME/Music/ring.mid"
  cat >"$work/phone.sh" <<'PHONE'
phone=$TMPDIR/users-phone
mkdir -p "$phone" && umockdev-phone --storage "$phone" --sample -- true
korvane-p2k() { umockdev-phone --storage "$phone" -- korvane-p2k "$@"; }
korvane-mount() {
  local point=${!#}
  umockdev-phone --storage "$phone" -- korvane-mount -f "$@" &
  local i
  for ((i = 0; i < 100; i++)); do mountpoint -q "$point" && return 0; sleep 0.2; done
  echo "korvane-mount did not mount $point"; return 1
}
PHONE
  cat "$work/phone.sh" "$work/recipes.sh" >"$work/run.sh"
  echo wait >>"$work/run.sh"
  timeout 200 bash -e -o pipefail "$work/run.sh"
) >"$work/out.log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "a README recipe failed (exit $status); the last block run and its output:"
  tail -40 "$work/out.log"
  exit 1
fi
echo "README recipes: $(grep -c '^== README.md:' "$work/out.log") blocks ran, $( [ -s "$work/skipped.txt" ] && wc -l <"$work/skipped.txt" || echo 0) skipped"
[ -s "$work/skipped.txt" ] && sed 's/^/  skipped: /' "$work/skipped.txt"
exit 0
