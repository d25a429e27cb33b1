#!/usr/bin/env bash
# check_hardening.sh READELF PROGRAM...: each program was built with a stack protector, fortified
# libc calls and relocations read-only and bound at start (-z relro -z now), as the package is.
set -euo pipefail
readelf=$1
shift
failed=0
for program in "$@"; do
  [ -n "$program" ] || continue
  dynamic=$("$readelf" --dynamic --wide "$program")
  symbols=$("$readelf" --dyn-syms --wide "$program")
  grep -Eq 'FLAGS.*\bBIND_NOW\b|FLAGS_1.*\bNOW\b' <<<"$dynamic" ||
    { echo "$program: not bound at start (-z now)"; failed=1; }
  "$readelf" --program-headers --wide "$program" | grep -q 'GNU_RELRO' ||
    { echo "$program: no read-only relocations (-z relro)"; failed=1; }
  grep -q '__stack_chk_fail' <<<"$symbols" ||
    { echo "$program: no stack protector"; failed=1; }
  grep -Eq '__[a-z_]+_chk\b' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
    { echo "$program: no fortified libc call (_FORTIFY_SOURCE)"; failed=1; }
done
exit "$failed"
