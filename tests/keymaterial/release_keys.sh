#!/usr/bin/env bash
# The release command's key check, without building anything (release.sh --check-keys):
#  - every spelling of spellings.txt marked "default" is refused, naming its setting and no
#    other; every one marked "differs" is taken;
#  - a keys file is taken only when it is the user's own and no one else may read or write
#    it, and only with NAME=VALUE lines of known settings, each once; its values may hold
#    any character their forms allow;
#  - no value ever shows in the output;
#  - a configured build folder that holds a site value is the user's alone, and the
#    generated header is too.
# Usage: release_keys.sh <source folder>
set -u
root=$1
release="$root/scripts/release.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A site's values: none of them is a default in any spelling.
declare -A site=(
  [OZMIC_CHECK_TEXT]=2718281828459045 [OZMIC_STATIC_DES_KEY]=19990101 [OZMIC_DATE_MIX_CODE]=97531864
  [OZMIC_PASSWORD_KEY]=0123456789ABCDEF [OZMIC_PASSWORD_CODE_KEY]='Zq8!vW3#kP0@xT5%'
  [OZMIC_PASSWORD_SUFFIX]=97 [OZMIC_SHORT_STRING_SEED]=FEDCBA9876543210 [QUENDA_SEED]='a\$b;c`d'
  [TOLVIX_CARD_KEY_A]=11223344 [TOLVIX_CARD_KEY_B]=9988776655443322)

# Runs the check; sets $status and $out (both streams). Fails the case when a value shows.
check() { # what expected-status [release.sh arguments...]
  local what=$1 want=$2 v
  shift 2
  out=$("$release" --check-keys "$@" 2>&1)
  status=$?
  [ "$status" = "$want" ] || fail "$what: status $status, not $want: $out"
  for v in "${site[@]}" "${spellings[@]}"; do
    [ ${#v} -le 2 ] || ! grep -qF -- "$v" <<<"$out" || fail "$what: the output shows a value"
  done
}
site_args() { # [except NAME]
  local n
  for n in "${!site[@]}"; do [ "$n" = "${1:-}" ] || echo "-D$n=${site[$n]}"; done
}

spellings=()
while read -r name spelling derives _; do
  case $name in ''|'#'*) continue ;; esac
  spellings+=("$spelling")
done <"$(dirname "$0")/spellings.txt"

echo "== the spellings of spellings.txt"
rows=0
while read -r name spelling derives _; do
  case $name in ''|'#'*) continue ;; esac
  rows=$((rows + 1))
  mapfile -t args < <(site_args "$name")
  if [ "$derives" = default ]; then
    check "$name $derives #$rows" 3 "${args[@]}" "-D$name=$spelling"
    grep -q "in effect (as written, or in a spelling the code reads the same way): $name\.$" <<<"$out" ||
      fail "$name #$rows: the refusal does not name $name alone: $out"
  else
    check "$name $derives #$rows" 0 "${args[@]}" "-D$name=$spelling"
  fi
done <"$(dirname "$0")/spellings.txt"
echo "$rows spellings"

echo "== settings on the command line"
check "no setting given" 3
for n in "${!site[@]}"; do grep -q "$n" <<<"$out" || fail "the refusal of the defaults does not name $n"; done
check "a demonstration" 0 --demo-keys
check "every setting the site's own" 0 $(site_args)
check "a value of the wrong form" 2 $(site_args OZMIC_STATIC_DES_KEY) -DOZMIC_STATIC_DES_KEY=2002051
grep -q "OZMIC_STATIC_DES_KEY must be 8 decimal digits" <<<"$out" || fail "the form error does not name the setting: $out"

echo "== a keys file"
keys="$work/site.keys"
write_keys() { # [extra lines...]: the site's values, a comment, a blank line and one CRLF line
  local n
  { echo "# the site's key material"; echo
    for n in "${!site[@]}"; do [ "$n" = OZMIC_PASSWORD_SUFFIX ] || echo "$n=${site[$n]}"; done
    printf 'OZMIC_PASSWORD_SUFFIX=%s\r\n' "${site[OZMIC_PASSWORD_SUFFIX]}"
    for n in "$@"; do echo "$n"; done; } >"$keys"
  chmod 600 "$keys"
}
write_keys
check "the user's own, mode 600" 0 --keys "$keys"
grep -q "every one is the site's own" <<<"$out" || fail "the keys file's values were not taken: $out"
check "--keys=FILE" 0 "--keys=$keys"
for mode in 640 604 620 602 644; do
  chmod "$mode" "$keys"
  check "mode $mode" 2 --keys "$keys"
  grep -q "others may read or write" <<<"$out" || fail "mode $mode: no reason given: $out"
done
chmod 600 "$keys"
if [ "$(id -u)" = 0 ]; then
  chown 65534 "$keys"
  check "another user's file" 2 --keys "$keys"
  grep -q "belongs to another user" <<<"$out" || fail "another user's file: no reason given: $out"
  chown 0 "$keys"
else
  echo "another user's file: not tried (needs root to give a file away)"
fi
check "no such file" 2 --keys "$work/none"
check "a folder" 2 --keys "$work"
write_keys "OZMIC_PASSWORD_KEY=${site[OZMIC_PASSWORD_KEY]}"
check "a setting twice" 2 --keys "$keys"
grep -q "line 13: OZMIC_PASSWORD_KEY is given twice" <<<"$out" || fail "a setting twice: $out"
write_keys "OZMIC_NO_SUCH_KEY=1234"
check "an unknown setting" 2 --keys "$keys"
grep -q "line 13: not NAME=VALUE" <<<"$out" || fail "an unknown setting: $out"
write_keys "QUENDA_SEED"
check "a line without a value" 2 --keys "$keys"
write_keys
check "a setting also on the command line" 2 --keys "$keys" -DQUENDA_SEED=zzzzzzzz
grep -q "QUENDA_SEED is given both" <<<"$out" || fail "a setting in both places: $out"
sed -i 's/^QUENDA_SEED=.*/QUENDA_SEED=short/' "$keys"
check "a value of the wrong form in the file" 2 --keys "$keys"
grep -q "QUENDA_SEED must be 8 printable" <<<"$out" || fail "the form error does not name the setting: $out"
sed -i 's/^OZMIC_PASSWORD_KEY=.*/OZMIC_PASSWORD_KEY=5a3c96e1f0b4278d/; s/^QUENDA_SEED=.*/QUENDA_SEED=s1t3K3y!/' "$keys"
check "a default in another spelling in the file" 3 --keys "$keys"
grep -q "in effect (as written, or in a spelling the code reads the same way): OZMIC_PASSWORD_KEY\.$" <<<"$out" ||
  fail "the refusal does not name OZMIC_PASSWORD_KEY alone: $out"

echo "== what a configured build folder lets others see"
configure() { # folder [cmake arguments...]
  local b=$1
  shift
  cmake -S "$root" -B "$b" -G Ninja -DCC_BUILD_TESTS=OFF "$@" >"$b.log" 2>&1 || { cat "$b.log"; return 1; }
}
configure "$work/defaults" || fail "configure with the defaults"
[ "$(stat -c %a "$work/defaults/generated/keymaterial.h")" = 600 ] || fail "the header is not the user's alone"
configure "$work/site" "-DQUENDA_SEED=${site[QUENDA_SEED]}" || fail "configure with a site value"
[ "$(stat -c %a "$work/site")" = 700 ] || fail "a build folder with a site value is open to others: $(stat -c %a "$work/site")"
[ "$(stat -c %a "$work/site/generated/keymaterial.h")" = 600 ] || fail "the header is not the user's alone"
grep -qF 'QUENDA_SEED             "a\\$b;c`d"' "$work/site/generated/keymaterial.h" ||
  fail "the header does not hold the value as a C string: $(grep QUENDA_SEED "$work/site/generated/keymaterial.h")"

[ "$failures" -eq 0 ] && echo "ok" && exit 0
echo "$failures failure(s)"
exit 1
