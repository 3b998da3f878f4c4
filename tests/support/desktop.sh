# Shell helpers for the process tests that drive Korvane's windows under a
# virtual X server with xdotool. Sourced, not run.

# Waits up to $1 seconds for the command that follows to succeed.
until_true() { local n=$(($1 * 5)); shift; while ! "$@"; do n=$((n - 1)); [ $n -gt 0 ] || return 1; sleep 0.2; done; }

# A box of the program: a visible window with its title, wider than the
# tray's helper windows.
box() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null); do
    xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep -q '^WIDTH=[0-9][0-9][0-9]' && { echo "$w"; return 0; }
  done
  return 1
}

# No window manager: the box gets the keyboard focus, then its OK button the
# key; true once it is gone.
confirm_box() {
  local id
  id=$(box)
  [ -n "$id" ] && xdotool windowfocus "$id" 2>/dev/null && sleep 0.3 && xdotool key Return && sleep 0.5 && [ -z "$(box)" ]
}
