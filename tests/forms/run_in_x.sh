#!/usr/bin/env bash
# Runs a check against the window program in a real X server: Xvfb with openbox as the window
# manager and a private D-Bus session (with the accessibility bus it starts on demand).
#   run_in_x.sh PROGRAM CHECK [ARGS...]
# starts PROGRAM (none when it is "-"), runs CHECK ARGS..., and ends the program; the check's
# exit status is the result. The screen is 1280x800, or MORVANE_X_SCREEN (as "640x480x24").
set -euo pipefail
if [ -z "${MORVANE_IN_X:-}" ]; then
  export MORVANE_IN_X=1
  exec xvfb-run -a -s "-screen 0 ${MORVANE_X_SCREEN:-1280x800x24}" dbus-launch --exit-with-session "$0" "$@"
fi
program=$1
shift
# libxkbcommon-x11 copies X atom names, which are not NUL-terminated, with strndup; GCC 12's
# AddressSanitizer checks one byte past the copied length there and stops a correct program.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 0.5
pid=
if [ "$program" != - ]; then
  "$program" &
  pid=$!
fi
status=0
"$@" || status=$?
kill $pid "$wm" 2>/dev/null || true
wait 2>/dev/null || true
exit "$status"
