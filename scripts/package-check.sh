#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks what it holds, and,
# when run as root, installs and removes it with dpkg.
# Usage: scripts/package-check.sh BUILD_DIR
set -euo pipefail
build=$1
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/korvane_*.deb | head -1)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/korvane ./usr/bin/korvane-p2k ./usr/lib/udev/rules.d/70-korvane.rules \
         ./usr/share/applications/korvane.desktop ./usr/share/icons/hicolor/48x48/apps/korvane.png; do
  grep -q " $f\$" <<<"$contents" || { echo "package lacks $f"; exit 1; }
done
if [ "$(id -u)" -eq 0 ]; then
  dpkg -i "$deb" >/dev/null
  command -v korvane-p2k >/dev/null
  dpkg -r korvane >/dev/null
  if dpkg -L korvane >/dev/null 2>&1 || [ -e /usr/bin/korvane ]; then echo "korvane was not removed cleanly"; exit 1; fi
  echo "package: $(basename "$deb") holds every file, installs and removes cleanly"
else
  echo "package: $(basename "$deb") holds every file (install check needs root)"
fi
