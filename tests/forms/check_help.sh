#!/usr/bin/env bash
# --help and --version print and end with status 0 without opening a window: with no display
# at all (over ssh, in a script) they still answer, where the window would fail. An unknown
# option or an argument is refused with a pointer to --help, and opens no window either.
#   check_help.sh PROGRAM VERSION
set -uo pipefail
program=$1
version=$2
failed=0
fail() {
  echo "$*" >&2
  failed=1
}

# Runs the program with no display; sets out, err and status.
run() {
  local errFile
  errFile=$(mktemp)
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" 2>"$errFile")
  status=$?
  err=$(cat "$errFile")
  rm -f "$errFile"
}

for option in --help -h; do
  run "$option"
  [ "$status" -eq 0 ] || fail "$option: status $status, not 0 (stderr: $err)"
  [[ "$out" == "Usage: "*morvane" [options]"* ]] || fail "$option: no usage line: $out"
  [[ "$out" == *morvane-cli* ]] || fail "$option: does not name morvane-cli"
  for listed in "-h, --help" "-v, -V, --version"; do
    [[ "$out" == *"$listed"* ]] || fail "$option: does not list $listed"
  done
  [ -z "$err" ] || fail "$option: said on stderr: $err"
done
for option in --version -v -V; do
  run "$option"
  [ "$status" -eq 0 ] || fail "$option: status $status, not 0 (stderr: $err)"
  [ "$out" = "morvane $version" ] || fail "$option: printed '$out', not 'morvane $version'"
done

# With the offscreen platform the window could open: a mistake ends the program before it does.
for mistake in --bogus stray; do
  err=$(QT_QPA_PLATFORM=offscreen timeout 20 "$program" "$mistake" 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 2 ] || fail "$mistake: status $status, not 2"
  [[ "$err" == *"morvane: "*"${mistake#--}"*"Try 'morvane --help'"* ]] ||
    fail "$mistake: said \"$err\""
done
exit $failed
