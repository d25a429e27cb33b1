#!/usr/bin/env bash
# The README's lists say what really is: its package listing (the block after the "package
# files" marker, each line's first word a path, with {a,b} and * as bash reads them) names
# exactly the files an install into a scratch folder holds, and its build needs (the block after
# the "build needs" marker) are exactly the packages scripts/setup installs, and the ones
# scripts/package adds.
#   check_readme_lists.sh CMAKE BUILD_DIR SCRATCH_DIR README SOURCE_DIR
set -euo pipefail
cmake=$1
build=$2
scratch=$3
readme=$4
top=$5
failed=0
fail() {
  echo "$*" >&2
  failed=1
}

# The lines of the first fenced block after the marker that holds $1.
Block() {
  awk -v marker="$1" 'index($0, "<!-- " marker) == 1 { marked = 1; next }
    marked && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}

# The package listing against an install under /usr.
rm -rf "$scratch"
DESTDIR="$scratch" "$cmake" --install "$build" --prefix /usr >/dev/null
installed=$(cd "$scratch" && find . ! -type d | sed 's|^\.||' | sort)
patterns=()
while read -r path _; do
  [ -n "$path" ] || continue
  # Brace expansion only: the words stay patterns for the match below.
  eval "expanded=($(printf '%s' "$path" | sed 's/\*/\\*/g'))"
  patterns+=("${expanded[@]}")
done < <(Block "package files")
[ ${#patterns[@]} -gt 0 ] || fail "no package listing in $readme"
for file in $installed; do
  listed=0
  for pattern in "${patterns[@]}"; do
    # shellcheck disable=SC2053
    [[ $file == $pattern ]] && listed=1 && break
  done
  [ $listed -eq 1 ] || fail "the package holds $file, which the README does not list"
done
for pattern in "${patterns[@]}"; do
  held=0
  for file in $installed; do
    # shellcheck disable=SC2053
    [[ $file == $pattern ]] && held=1 && break
  done
  [ $held -eq 1 ] || fail "the README lists $pattern, which the package does not hold"
done

# The build needs against scripts/setup's lists and scripts/package's additions.
source "$top/scripts/setup" --packages-only
needs=$(Block "build needs" | awk '/^[a-z]+:/ { label = $1; sub(/:$/, "", label); $1 = "" }
  { for (i = 1; i <= NF; ++i) if ($i != "") print label, $i }')
Listed() { awk -v label="$1" '$1 == label { print $2 }' <<<"$needs" | sort; }
Sorted() { printf '%s\n' "$@" | sort -u; }
testPackages=()
for package in "${packages[@]}"; do
  [[ " ${buildPackages[*]} " == *" $package "* ]] || testPackages+=("$package")
done
packageLine=$(grep -E '^InstallMissing "\$\{buildPackages\[@\]\}"' "$top/scripts/package")
read -r -a packageExtras <<<"${packageLine#*\}\"}"
diff -u --label "scripts/setup build" --label "README build" <(Sorted "${buildPackages[@]}") \
  <(Listed build) || fail "the README's build needs are not scripts/setup's build packages"
diff -u --label "scripts/setup tests" --label "README tests" <(Sorted "${testPackages[@]}") \
  <(Listed tests) || fail "the README's test needs are not scripts/setup's other packages"
diff -u --label "scripts/package" --label "README package" <(Sorted "${packageExtras[@]}") \
  <(Listed package) || fail "the README's package needs are not what scripts/package adds"
[ "$failed" -eq 0 ] && echo "the README's lists are what the install and the scripts hold"
exit $failed
