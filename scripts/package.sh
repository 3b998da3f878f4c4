#!/usr/bin/env bash
# Builds the Debian package of Korvane (korvane, korvane-p2k, korvane-mount,
# their manual pages, completion, menu entry, AppStream metadata and udev
# rule) with CPack, in a build folder of its own without the tests, and says
# where it is.
# Usage: scripts/package.sh [BUILD_DIR]   (default: build-package)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

scripts/deps.sh run

build="${1:-build-package}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON -DKORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/korvane_*.deb | head -1)
echo "The package: $here/$deb"
echo "Install it with: sudo apt install $here/$deb"
