#!/usr/bin/env bash
# Installs the Debian packages Korvane needs that this machine lacks.
# Usage: scripts/deps.sh [build|run]   (build: everything the tests need)
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  libusb-1.0-0-dev libudev-dev udev
  umockdev libumockdev-dev
  libfuse3-dev fuse3
  xvfb xauth trayer
)
if [ "${1:-build}" = build ]; then
  packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 x11-apps netpbm xdotool)
  # scripts/package-check.sh: lintian, the AppStream validator, bash completion.
  packages+=(lintian appstream bash-completion)
  # scripts/fuzz.sh: clang with libFuzzer and the sanitizer runtimes.
  packages+=(clang libclang-rt-14-dev)
  # The catalogue's check (msgfmt) and the mount's rsync road.
  packages+=(gettext rsync)
  # The independent client that reads the emulated phone's modem in a test; never linked or shipped.
  packages+=(gammu)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
