#!/usr/bin/env bash
# The changelog's newest entry must be the release the project builds: "morvane (VERSION) ...",
# closed by a trailer whose date can be read (the man pages and the metainfo take it from there).
# Usage: check_changelog.sh VERSION CHANGELOG
set -euo pipefail
version=$1
changelog=$2

failed=0
top=$(head -n 1 "$changelog")
topVersion=$(sed -n '1s/^morvane (\([^)]*\)).*/\1/p' "$changelog")
if [ "$topVersion" != "$version" ]; then
  echo "the changelog's newest entry is '$top', the project's version is $version" >&2
  failed=1
fi
# The newest entry ends at the first trailer line.
trailer=$(grep -m 1 '^ -- ' "$changelog" || true)
date=${trailer##*>  }
if [ -z "$trailer" ] || ! LC_ALL=C date -d "$date" >/dev/null 2>&1; then
  echo "the changelog's newest entry has no trailer with a date: '$trailer'" >&2
  failed=1
fi
exit $failed
