#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: what it holds,
# lintian (no errors), the AppStream metadata, the manual pages and the bash
# completion; when run as root on a machine without Korvane installed,
# installs it with dpkg, runs the installed desktop entry's command against
# the emulated phone on a umockdev bus (scripts/desktop-check.sh), and removes
# it again. A Korvane the machine already had is left as it was: the package's
# files are then run from where they were unpacked, as without root.
# Usage: scripts/package-check.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/korvane_*.deb | head -1)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/korvane ./usr/bin/korvane-p2k ./usr/lib/udev/rules.d/70-korvane.rules \
         ./usr/share/applications/korvane.desktop ./usr/share/icons/hicolor/48x48/apps/korvane.png \
         ./usr/share/metainfo/io.korvane.Korvane.metainfo.xml \
         ./usr/share/man/man1/korvane.1.gz ./usr/share/man/man1/korvane-p2k.1.gz ./usr/share/man/man1/korvane-mount.1.gz \
         ./usr/share/bash-completion/completions/korvane-p2k ./usr/share/bash-completion/completions/korvane-mount \
         ./usr/share/doc/korvane/copyright ./usr/share/doc/korvane/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || { echo "package lacks $f"; exit 1; }
done

# lintian: errors fail the check; warnings are listed (the README says why each one stays).
if command -v lintian >/dev/null; then
  tags=$(lintian --no-tag-display-limit "$deb" 2>/dev/null || true)
  [ -n "$tags" ] && echo "$tags"
  if grep -q '^E:' <<<"$tags"; then echo "lintian finds errors in $(basename "$deb")"; exit 1; fi
else
  echo "lintian is missing"; exit 1
fi

# What the package holds, checked as the tools of the desktop read it.
unpacked=$(mktemp -d /tmp/korvane-package-XXXXXX)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/io.korvane.Korvane.metainfo.xml" >/dev/null ||
  { appstreamcli validate --no-net "$unpacked/usr/share/metainfo/io.korvane.Korvane.metainfo.xml"; exit 1; }
for page in korvane korvane-p2k korvane-mount; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$unpacked/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "manual page $page: $warnings"; exit 1; }
done
if [ -r /usr/share/bash-completion/bash_completion ]; then
  completions=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/korvane-p2k"; source "$1/korvane-mount"
    complete_line() {
      COMP_LINE=$1; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<"$COMP_LINE"
      [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); "$2"; echo "${COMPREPLY[*]}"
    }
    complete_line "korvane-p2k mk" _korvane_p2k
    complete_line "korvane-p2k -v get -" _korvane_p2k
    complete_line "korvane-mount -" _korvane_mount' _ "$unpacked/usr/share/bash-completion/completions")
  expected=$'mkdir\n-r -f --help\n-f -v --trace --trace-data -h --help'
  [ "$completions" = "$expected" ] || { echo "bash completion: got '$completions'"; exit 1; }
fi

installed_before=no
dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -q "install ok installed" && installed_before=yes
if [ "$(id -u)" -eq 0 ] && [ $installed_before = no ]; then
  # The package's dependencies may be missing on a build machine: apt brings them.
  dpkg -i "$deb" >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get install -y -q -f --no-install-recommends >/dev/null
  dpkg -s korvane >/dev/null 2>&1 || { echo "korvane did not install"; exit 1; }
  command -v korvane-p2k >/dev/null
  desktop_status=0
  if [ -x "$build/tests/backend/umockdev-phone" ]; then
    "$here/desktop-check.sh" /usr/share/applications/korvane.desktop /usr/bin "$build/tests/backend/umockdev-phone" ||
      desktop_status=$?
  else
    echo "desktop check: no umockdev-phone in $build"; desktop_status=1
  fi
  dpkg -r korvane >/dev/null
  if dpkg -L korvane >/dev/null 2>&1 || [ -e /usr/bin/korvane ]; then echo "korvane was not removed cleanly"; exit 1; fi
  [ $desktop_status -eq 0 ] || [ $desktop_status -eq 77 ] || exit 1
  echo "package: $(basename "$deb") holds every file, passes lintian, installs, runs from its menu entry and removes cleanly"
else
  # Without root the package's own files run from where they were unpacked.
  if [ -x "$build/tests/backend/umockdev-phone" ]; then
    "$here/desktop-check.sh" "$unpacked/usr/share/applications/korvane.desktop" "$unpacked/usr/bin" \
      "$build/tests/backend/umockdev-phone" || [ $? -eq 77 ]
  fi
  if [ $installed_before = yes ]; then
    echo "package: $(basename "$deb") holds every file and passes lintian (install check skipped: korvane is installed here and stays as it was)"
  else
    echo "package: $(basename "$deb") holds every file and passes lintian (install check needs root)"
  fi
fi
