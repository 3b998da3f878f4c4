# Sourced by the scripts that run Korvane's Windows build under Wine: a Wine
# prefix of the run's own unless WINEPREFIX names one (about 700 MB, gone
# again when the script ends), quiet, with no debugger on a crash (the
# program fails at once instead of waiting for one), and its persistent
# server started before wineboot, which would otherwise start a short-lived one.
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d /tmp/korvane-wine.XXXXXX)
  # set +e: a cleanup step that fails must not turn the run's result into a failure.
  trap 'set +e; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
fi
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wineserver -p || true
wineboot -i >/dev/null 2>&1 || true
