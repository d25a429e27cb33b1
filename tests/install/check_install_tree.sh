#!/usr/bin/env bash
# Installs the build tree into a scratch DESTDIR under the prefix /usr and checks that it holds
# exactly the expected files, with the right modes, and that the desktop entry, metainfo and icons
# agree with each other and with what was installed.
# Usage: check_install_tree.sh CMAKE BUILD_DIR SCRATCH_DIR VERSION FILE...
# FILE: the expected paths below the prefix; those under the binary folder must be executable.
set -euo pipefail
cmake=$1
build=$2
scratch=$3
version=$4
shift 4
expected=()
for path in "$@"; do
  [ -z "$path" ] || expected+=("$path")
done

rm -rf "$scratch"
DESTDIR="$scratch" "$cmake" --install "$build" --prefix /usr >/dev/null
root="$scratch/usr"

failed=0
fail() {
  echo "$*" >&2
  failed=1
}

actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
if ! diff -u --label expected --label installed <(printf '%s\n' "${expected[@]}" | sort) \
  <(echo "$actual"); then
  fail "the install tree does not hold exactly the expected files"
fi

# Programs are executable by everyone; data is not executable at all.
while read -r path; do
  [ -n "$path" ] || continue
  mode=$(stat -c %a "$root/$path")
  case "$path" in
    bin/*) [ "$mode" = 755 ] || fail "$path has mode $mode, not 755" ;;
    *) [ "$mode" = 644 ] || fail "$path has mode $mode, not 644" ;;
  esac
done <<<"$actual"

for page in "$root"/share/man/man1/*; do
  gzip -t "$page" 2>/dev/null || fail "the man page ${page##*/} is no gzip file"
done
changelogVersion=$(gzip -dc "$root"/share/doc/morvane/changelog.gz |
  sed -n '1s/^morvane (\([^)]*\)).*/\1/p') || true
[ "$changelogVersion" = "$version" ] ||
  fail "the changelog's newest entry is '$changelogVersion', the program is $version"

# The README a user of the package reads is this tree's own.
readme=$root/share/doc/morvane/README.md.gz
if [ -f "$readme" ]; then
  cmp -s <(gzip -dc "$readme") "$(dirname "$0")/../../README.md" ||
    fail "the installed README is not the source tree's README.md"
fi

desktop=$root/share/applications/org.example.morvane.desktop
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "the installed desktop entry does not validate"
  # Checks the metainfo against the desktop entry and the icons as they lie in the tree.
  appstreamcli validate-tree --no-net "$scratch" || fail "the installed tree does not validate"
  exec=$(sed -n 's/^Exec=//p' "$desktop")
  [ -x "$root/bin/${exec%% *}" ] || fail "the desktop entry runs '$exec', which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  for size in 16 32 48 128; do
    png=$root/share/icons/hicolor/${size}x$size/apps/$icon.png
    [ -f "$png" ] || {
      fail "no $size px icon named $icon"
      continue
    }
    # A PNG's IHDR chunk holds the width and the height as 32-bit big-endian numbers.
    read -r -a bytes <<<"$(od -An -tu1 -j16 -N8 "$png")"
    width=$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))
    height=$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))
    [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
      fail "the $size px icon is ${width}x$height"
  done
  [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"

  metainfo=$root/share/metainfo/org.example.morvane.metainfo.xml
  grep -q "<launchable type=\"desktop-id\">${desktop##*/}</launchable>" "$metainfo" ||
    fail "the metainfo does not launch ${desktop##*/}"
  newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
  [ "$newest" = "$version" ] ||
    fail "the newest release in the metainfo is '$newest', the program is $version"
fi
exit $failed
