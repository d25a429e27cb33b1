#!/usr/bin/env bash
# What morvane-cli makes for an import, through the real importers, never on the machine's own
# accounts: chpasswd -e into a scratch root holding copies of the account files (-R), and
# chpasswd and newusers, which set clear passwords through PAM, in a private mount namespace with
# a copy of /etc bound over /etc. Each account's hash in the shadow file is then checked against
# its password with libxcrypt's crypt (check_shadow.py). The README's import recipe runs as it
# stands, useradd included, with scratch folders bound over /home, /var/mail and /var/log too.
# Needs root; skips (77) without it.
#   check_importers.sh MORVANE_CLI CHECK_SHADOW README
set -euo pipefail
cli=$1
check=$2
readme=$3

skip() {
  echo "SKIP: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "chpasswd and newusers need root"
for tool in chpasswd newusers useradd xargs unshare mount python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
unshare -m true 2>/dev/null || skip "cannot make a private mount namespace (unshare -m)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
accountFiles=(/etc/passwd /etc/shadow /etc/group)
names=(mvt_ann mvt_bob mvt_cy mvt_dee)
printf '%s\n' "${names[@]}" >"$work/names"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Adds the test accounts, locked, to the passwd, shadow and group files in folder $1.
AddAccounts() {
  local uid=61000 name
  for name in "${names[@]}"; do
    uid=$((uid + 1))
    echo "$name:x:$uid:$uid::/nonexistent:/usr/sbin/nologin" >>"$1/passwd"
    echo "$name:!:19000:0:99999:7:::" >>"$1/shadow"
    echo "$name:x:$uid:" >>"$1/group"
  done
}

# A scratch root for chpasswd -R: copies of the account files and login.defs, with the accounts.
NewRoot() {
  rm -rf "$work/root"
  mkdir -p "$work/root/etc"
  cp -p /etc/passwd /etc/shadow /etc/group /etc/login.defs "$work/root/etc/"
  AddAccounts "$work/root/etc"
}

# A whole copy of /etc, PAM's configuration with it; with the accounts unless $1 is "bare".
NewEtc() {
  rm -rf "$work/etc"
  cp -a /etc "$work/etc"
  [ "${1:-}" = bare ] || AddAccounts "$work/etc"
}

# Runs the bash command $1 with the copy of /etc bound over /etc, and scratch folders over the
# folders useradd writes (homes, mail spools, lastlog and faillog), in a mount namespace of its
# own.
InEtcCopy() {
  rm -rf "$work/scratch" && mkdir -p "$work/scratch/home" "$work/scratch/mail" "$work/scratch/log"
  unshare -m bash -c 'mount --bind "$0" /etc && mount --bind "$work/scratch/home" /home &&
    mount --bind "$work/scratch/mail" /var/mail && mount --bind "$work/scratch/log" /var/log &&
    eval "$1"' "$work/etc" "$1"
}

# Checks the shadow file $1 against FILE $3 of kind $2 (see check_shadow.py).
Check() {
  python3 "$check" "$1" "$2" "$3" || fail "$4"
}

# The import recipe of the README, as it stands: the lines of the sh block after its marker, run
# in a folder holding names.txt with morvane-cli on the PATH.
recipe=$(awk '/<!-- import recipe/ { marked = 1; next }
  marked && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' "$readme")
[ -n "$recipe" ] || { echo "FAIL: no import recipe in $readme"; exit 1; }
mkdir "$work/bin" "$work/recipe"
ln -s "$(readlink -f "$cli")" "$work/bin/morvane-cli"
# Runs the recipe with names.txt holding $1 (printf's format) under the umask $2.
RunRecipe() {
  rm -f "$work/recipe/"*
  printf "$1" >"$work/recipe/names.txt"
  InEtcCopy "umask $2; cd \"\$work/recipe\" && PATH=\"\$work/bin:\$PATH\" && $recipe"
}
export cli work

declare -A prefix=([yescrypt]='$y$' [sha512crypt]='$6$' [sha256crypt]='$5$' [bcrypt]='$2b$')
for method in "${!prefix[@]}"; do
  # name:HASH lines straight into chpasswd -e in a scratch root.
  NewRoot
  "$cli" -u "$work/names" -c ULNS -l 16 -f chpasswd --hash "$method" >"$work/hashed"
  chpasswd -e -R "$work/root" <"$work/hashed" || fail "$method: chpasswd -e -R refused the lines"
  Check "$work/root/etc/shadow" hashed "$work/hashed" "$method: chpasswd -e -R"
  grep -qvF ":${prefix[$method]}" "$work/hashed" && fail "$method: a hash without ${prefix[$method]}"
done

# The README's recipe makes the accounts and sets their passwords; every hash in the shadow file
# is its account's password in the hand-out list, which is its owner's alone whatever the umask.
for umask in 022 000; do
  NewEtc bare
  RunRecipe "$(printf '%s\\n' "${names[@]}")" "$umask" || fail "the recipe failed (umask $umask)"
  grep -q '^name,password' "$work/recipe/accounts.csv" || fail "accounts.csv has no header"
  Check "$work/etc/shadow" csv "$work/recipe/accounts.csv" "the recipe's accounts (umask $umask)"
  grep -q "^${names[0]}:\\\$y\\\$" "$work/etc/shadow" || fail "the recipe's hashes are not yescrypt"
  [ "$(stat -c %a "$work/recipe/accounts.csv")" = 600 ] ||
    fail "accounts.csv is not mode 600 (umask $umask)"
done

# A names file with a blank line at its end, or a name useradd and chpasswd cannot take: no
# password is set and no accounts.csv written (useradd makes the accounts of the good names).
for bad in "$(printf '%s\\n' "${names[@]}")\\n" "${names[0]}\\nmvt bad\\n" "${names[0]}\\n-mvt\\n"; do
  NewEtc bare
  RunRecipe "$bad" 077 2>"$work/err" || true
  [ ! -e "$work/recipe/accounts.csv" ] || fail "accounts.csv written for names '$bad'"
  grep -q -E "^mvt_[a-z]+:[^!*:]" "$work/etc/shadow" && fail "a password was set for names '$bad'"
  grep -q "morvane-cli: The user name on line" "$work/err" || fail "no refusal for names '$bad'"
done

# Clear name:password lines through chpasswd and PAM, from standard output and from -o FILE
# (LF there too: a CR would be part of the password). The mask puts a colon in every password,
# and the special set may put more: chpasswd splits at the first colon only.
for to in stdout file; do
  NewEtc
  if [ "$to" = stdout ]; then
    "$cli" -u "$work/names" -f chpasswd -m 'L:LLSNNS' -s ':#' >"$work/clear"
  else
    "$cli" -u "$work/names" -f chpasswd -m 'L:LLSNNS' -s ':#' -o "$work/clear"
  fi
  InEtcCopy 'chpasswd <"$work/clear"' || fail "chpasswd ($to) refused the lines"
  Check "$work/etc/shadow" clear "$work/clear" "chpasswd, clear passwords with colons ($to)"
done

# newusers takes the name:password lines with the other fields of a passwd line added (not a
# password with a colon: it splits at every one), and makes the accounts itself.
NewEtc bare
mkdir "$work/home"
"$cli" -u "$work/names" -f chpasswd -c ULN -l 16 >"$work/clear"
awk -v home="$work/home" '{
  name = substr($0, 1, index($0, ":") - 1)
  print $0 ":::New account:" home "/" name ":/usr/sbin/nologin"
}' "$work/clear" >"$work/newusers"
InEtcCopy 'newusers <"$work/newusers"' || fail "newusers refused the lines"
Check "$work/etc/shadow" clear "$work/clear" "newusers"

# Only the test's own accounts are looked for: other programs may add theirs meanwhile.
ours="^($(IFS='|' && echo "${names[*]}")):"
! grep -q -E "$ours" "${accountFiles[@]}" || fail "a test account reached the machine's own files"
[ "$failures" -eq 0 ] || exit 1
echo "all importers took the accounts"
