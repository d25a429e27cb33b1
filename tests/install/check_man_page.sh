#!/usr/bin/env bash
# The man page must document the options --help lists, no more and no fewer: the same short and
# long names, the same value names and the same defaults, and the version the program reports.
# Usage: check_man_page.sh CLI MAN_PAGE
set -euo pipefail
cli=$1
page=$2

help=$("$cli" --help)
version=$("$cli" --version)
# A very long line keeps every paragraph on one line, so nothing is wrapped or hyphenated.
rendered=$(groff -man -Tascii -rLL=2000n -P-c -P-b -P-u -P-o "$page")

# One record per option, "short long value | default", from a text whose option entries start
# with "-x, --long [VALUE]" on an indented line and run on until a blank line or the next entry.
options() {
  awk '
    function flush() {
      if (long == "") return
      text = description
      gsub(/ +/, " ", text)
      fallback = "(none)"
      if (match(text, /(^|[,.;] )[Dd]efault:? [^;.]*/)) {
        fallback = substr(text, RSTART, RLENGTH)
        sub(/^[,.;]? ?[Dd]efault:? /, "", fallback)
        sub(/ +$/, "", fallback)
      }
      printf "%s %s %s | default %s\n", short, long, value, fallback
      long = ""
    }
    # "-x, --long [VALUE]", or "--long [VALUE]" for an option without a letter (short "-"),
    # indented less than the descriptions, whose lines may start with an option too.
    /^  ? ? ? ? ? ? ?(-[A-Za-z], )?--[a-z]/ {
      flush()
      line = $0
      sub(/^ +/, "", line)
      if (line ~ /^--/) line = "-, " line
      split(line, word, " ")
      short = word[1]; sub(/,$/, "", short)
      long = word[2]
      value = (word[3] ~ /^[A-Z]+$/) ? word[3] : "-"
      description = line
      sub(/^[^ ]+ [^ ]+ /, "", description)
      if (value != "-") sub(/^[A-Z]+ /, "", description)
      next
    }
    /^ *$/ { flush(); next }
    long != "" { description = description " " $0 }
    END { flush() }
  ' | sort
}

failed=0
helpOptions=$(options <<<"$help")
manOptions=$(awk '/^[A-Z]/ { inOptions = ($0 == "OPTIONS"); next } inOptions' <<<"$rendered" |
  options)
if [ -z "$helpOptions" ]; then
  echo "found no options in --help" >&2
  exit 1
fi
if ! diff -u --label "--help" --label "man page" <(echo "$helpOptions") <(echo "$manOptions"); then
  echo "the man page's options differ from --help (lines: short long value | default)" >&2
  failed=1
fi

# Every long option named anywhere in the page must exist, and every one must be named.
helpLong=$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
manLong=$(grep -o -- '--[a-z][a-z-]*' <<<"$rendered" | sort -u)
if ! diff -u --label "--help" --label "man page" <(echo "$helpLong") <(echo "$manLong"); then
  echo "the long options named in the man page differ from those of --help" >&2
  failed=1
fi

versionNumber=${version##* }
if ! grep -q "^Morvane $versionNumber " <<<"$(tail -n 5 <<<"$rendered" | sed 's/^ *//')"; then
  echo "the man page's footer does not name version $versionNumber" >&2
  failed=1
fi
exit $failed
