#!/usr/bin/env bash
# Started with no display (over ssh, in a container), the window program says so in one line,
# names morvane-cli, and ends with status 1: with no display at all, and with one that is gone.
#   check_no_display.sh PROGRAM
set -uo pipefail
program=$1
failed=0
check() {
  local what=$1
  shift
  local err status
  err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$program" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 1 ]; then
    echo "$what: status $status, not 1" >&2
    failed=1
  fi
  if [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] || [[ "$err" != *morvane-cli* ]] ||
    [[ "$err" != morvane:* ]]; then
    echo "$what: said \"$err\"" >&2
    failed=1
  fi
}
check "no DISPLAY" -u DISPLAY
check "a display that is gone" DISPLAY=:4711
exit $failed
