#!/usr/bin/env bash
# Records the emulated phone's traces kept under tests/traces, on the real
# Linux backend under umockdev: a report of a classic and of a P2K05 phone
# (without a terminal, so not switched for the modem's part), a report of a
# phone in modem mode (the modem's part), a download from a phone whose
# command interface is numbered 3, a listing of a P2K05 phone. Run it when a
# change to the client changes what it sends.
# Usage: scripts/record-traces.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
phone=$build/tests/backend/umockdev-phone
tool=$build/programs/korvane-p2k/korvane-p2k
out=$here/tests/traces
work=$(mktemp -d /tmp/korvane-traces-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The phones' upload records of these runs stay in the scratch folder.
export XDG_STATE_HOME=$work/state
"$phone" --sample -- "$tool" report report-classic.trace </dev/null >/dev/null
"$phone" --sample --p2k05 -- "$tool" report report-p2k05.trace </dev/null >/dev/null
"$phone" --sample --mode modem -- "$tool" report report-modem.trace >/dev/null
"$phone" --sample --command-interface 3 --volumes /a,/c -- \
  "$tool" --trace get-classic.trace get /a/mobile/picture/logo.gif logo.gif >/dev/null
"$phone" --sample --p2k05 -- "$tool" --trace tree-p2k05.trace tree /b >/dev/null
cp report-classic.trace report-p2k05.trace report-modem.trace get-classic.trace tree-p2k05.trace "$out/"
echo "traces written to $out"
