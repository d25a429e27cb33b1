#!/usr/bin/env bash
# A close during a long run ends the window program at once, each way a user closes it: Alt+F4
# (the window manager's close key), the close box on the title bar, and the Exit button. The run
# (3,000,000 passwords of 64 characters) would go on for many seconds; the program must end
# within 5 s of the close, with status 0. Prints the time from each close to the program's end,
# and with ROUNDS above 1 the median of each way (the close latency figure), and of the same
# Alt+F4 with no run going on (idle_alt_f4).
#   close_during_run.sh PROGRAM [ROUNDS]
# Needs an X server with openbox, as tests/forms/run_in_x.sh gives:
#   tests/forms/run_in_x.sh - tests/forms/close_during_run.sh build/morvane 10
set -uo pipefail
program=$1
rounds=${2:-1}
failed=0
declare -A times

# The CPU time in clock ticks the process has used.
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

# One round of one way: prints the close latency in milliseconds, or fails.
close_once() {
  local way=$1 pid wid before after start end status
  "$program" &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name 'Tavrin' | head -n 1)
  if [ -z "$wid" ]; then
    echo "$way: no window" >&2
    kill "$pid" 2>/dev/null
    return 1
  fi
  # The defaults are applied when the window first becomes active: type after that.
  for ((i = 0; i < 100; i++)); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ] && break
    sleep 0.1
  done
  sleep 0.5
  if [ "$way" != idle_alt_f4 ]; then
    # Start has the focus: Tab to Length (focus selects its text), then Num; back, and Start.
    xdotool key --delay 20 Tab type --delay 20 64
    xdotool key --delay 20 Tab type --delay 20 3000000
    xdotool key --delay 20 shift+Tab shift+Tab Return
    # A run keeps the program busy (an idle window takes no CPU time at all).
    before=$(cpu_ticks "$pid")
    sleep 0.6
    after=$(cpu_ticks "$pid")
    if ! kill -0 "$pid" 2>/dev/null || ((after - before < 5)); then
      echo "$way: no run going on (CPU ticks $before -> $after)" >&2
      kill "$pid" 2>/dev/null
      return 1
    fi
  fi
  # Where to click, from the window's client area (519 x 214 at this scale): the middle of Exit,
  # or the close box, which openbox puts at the right end of the title bar.
  case $way in
    exit) xdotool mousemove --sync --window "$wid" 469 154 ;;
    close_box) xdotool mousemove --sync --window "$wid" 511 -10 ;;
  esac
  start=$EPOCHREALTIME
  case $way in
    alt_f4 | idle_alt_f4) xdotool key alt+F4 ;;
    exit | close_box) xdotool click 1 ;;
  esac
  # Waits at most 5 s for the program to end.
  (sleep 5 && kill -9 "$pid" 2>/dev/null) &
  local watchdog=$!
  wait "$pid"
  status=$?
  end=$EPOCHREALTIME
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  if [ "$status" -ne 0 ]; then
    echo "$way: the program did not end within 5 s of the close (status $status)" >&2
    return 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f\n", (e - s) * 1000 }'
}

# Measured, the same close with no run going on: what the X server, the window manager and the
# program's own end take, for comparison.
ways=(alt_f4 close_box exit)
((rounds == 1)) || ways+=(idle_alt_f4)
for ((r = 1; r <= rounds; r++)); do
  for way in "${ways[@]}"; do
    if ms=$(close_once "$way"); then
      echo "$way: ended $ms ms after the close"
      times[$way]+="$ms "
    else
      failed=1
    fi
  done
done
if ((rounds > 1)); then
  for way in "${ways[@]}"; do
    # shellcheck disable=SC2086
    printf '%s\n' ${times[$way]} | sort -n |
      awk -v w="$way" '{ v[NR] = $1 } END {
        if (NR == 0) exit
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%s: median %.0f ms of %d (min %d, max %d)\n", w, m, NR, v[1], v[NR] }'
  done
fi
exit $failed
