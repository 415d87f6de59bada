#!/usr/bin/env bash
# The release command's key check, without building anything (release.sh --check-keys):
#  - every spelling of spellings.txt marked "default" is refused, naming its setting and no
#    other; every one marked "differs" is taken;
#  - a keys file is taken only when it is the user's own and no one else may read or write
#    it, and only with NAME=VALUE lines of known settings, each once; its values may hold
#    any character their forms allow;
#  - no value ever shows in the output; the fingerprint of each setting and of all together
#    does, the default's for every spelling the code reads as the default, another for every
#    other spelling;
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
spelling_names=()
while read -r name spelling derives _; do
  case $name in ''|'#'*) continue ;; esac
  spellings+=("$spelling")
  spelling_names+=("$name")
done <"$(dirname "$0")/spellings.txt"

# The fingerprint the last check printed for a setting (or "all").
printed() { awk -v n="$1" '$1 == "release:" && $2 == n { print $3 }' <<<"$out"; }
declare -A default_print=()
check "the defaults' fingerprints" 0 --demo-keys
for n in "${!site[@]}" all; do
  default_print[$n]=$(printed "$n")
  [[ ${default_print[$n]} =~ ^[0-9A-F]{6}$ ]] || fail "no fingerprint of $n: $out"
done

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
    [ "$(printed "$name")" = "${default_print[$name]}" ] || fail "$name #$rows: not the default's fingerprint: $out"
  else
    check "$name $derives #$rows" 0 "${args[@]}" "-D$name=$spelling"
    [ "$(printed "$name")" != "${default_print[$name]}" ] || fail "$name #$rows: the default's fingerprint: $out"
  fi
done <"$(dirname "$0")/spellings.txt"
echo "$rows spellings"

echo "== settings on the command line"
check "no setting given" 3
for n in "${!site[@]}"; do grep -q "$n" <<<"$out" || fail "the refusal of the defaults does not name $n"; done
check "a demonstration" 0 --demo-keys
check "every setting the site's own" 0 $(site_args)
for n in "${!site[@]}" all; do
  p=$(printed "$n")
  [[ $p =~ ^[0-9A-F]{6}$ ]] && [ "$p" != "${default_print[$n]}" ] || fail "$n: fingerprint '$p' of a site value: $out"
done
grep -q "warning: -DNAME=VALUE puts key settings on the command line, where other users of this machine can see them" <<<"$out" ||
  fail "settings on the command line are not said to be visible to other users: $out"
check "a setting that is not a key" 3 -DCMAKE_BUILD_TYPE=Release
! grep -q "other users" <<<"$out" || fail "a setting that is not a key was warned about: $out"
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
check "--key-file FILE" 0 --key-file "$keys"
grep -q "every one is the site's own" <<<"$out" || fail "--key-file: the values were not taken: $out"
! grep -q "other users" <<<"$out" || fail "--key-file FILE warned: $out"
# From standard input: a pipe is taken as it comes, a file only as the user's own, mode 600.
out=$(cat "$keys" | "$release" --check-keys --key-file - 2>&1)
[ $? = 0 ] && grep -q "every one is the site's own" <<<"$out" || fail "--key-file - from a pipe: $out"
out=$("$release" --check-keys --key-file - <"$keys" 2>&1)
[ $? = 0 ] || fail "--key-file - from the user's own file: $out"
chmod 644 "$keys"
out=$("$release" --check-keys --key-file - <"$keys" 2>&1)
[ $? = 2 ] && grep -q "others may read or write the keys file on standard input" <<<"$out" ||
  fail "--key-file - from a file others may read: $out"
chmod 600 "$keys"
for v in "${site[@]}"; do ! grep -qF -- "$v" <<<"$out" || fail "--key-file -: the output shows a value"; done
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

echo "== random keys files"
# Files of random lines: the real setting names and others, '=', CR, blanks, comments, long
# lines, non-ASCII and other bytes (no NUL: a text line holds none), some of them the site's
# whole file with a line dropped, added, doubled or changed. Each must end in a documented
# status, and no value of any of its lines may show in the output. A fixed seed and count
# keep the run short and the same every time (KEYS_FUZZ_FILES makes it longer; a failing
# file is kept in the folder KEYS_FUZZ_KEEP names, when it is set).
RANDOM=2323
fuzz_files=${KEYS_FUZZ_FILES:-200}
bytes=()  # every byte but NUL, by its value
for ((i = 1; i < 256; i++)); do printf -v hex '%02x' "$i"; printf -v "bytes[$i]" "\\x$hex"; done
# Characters a value is made of: form characters, what a shell or CMake reads specially,
# blanks and CR, GB2312 and UTF-8 text, and any other byte.
pool=(0 1 5 9 A F a f z Q _ - '$' '`' '"' "'" '\' ';' '{' '}' '[' ']' '*' '?' '#' '=' '(' ')' ' ' $'\t' $'\r'
  $'\xb6\xc1' $'\xc3\xa9' $'\xe5\xaf\x86')
names=("${!site[@]}")
junk() { # length: sets $text to that many random characters
  local n=$1 k
  text=""
  for ((k = 0; k < n; k++)); do
    if ((RANDOM % 4)); then text+=${pool[RANDOM % ${#pool[@]}]}; else text+=${bytes[RANDOM % 255 + 1]}; fi
  done
  text=${text//$'\n'/}
}
long_junk() { # sets $text to a line of 4 to 64 KiB
  junk 16
  local want=$((4096 << RANDOM % 5))
  while [ ${#text} -lt "$want" ]; do text+=$text; done
}
random_name() { # sets $name: a setting's name, one spelled almost so, or none
  case $((RANDOM % 6)) in
    0|1|2) name=${names[RANDOM % ${#names[@]}]} ;;
    3) name=${names[RANDOM % ${#names[@]}]}; name=${name,,} ;;
    4) name=${names[RANDOM % ${#names[@]}]}; junk 1
       if ((RANDOM % 2)); then name=$text$name; else name=$name$text; fi ;;
    5) junk $((RANDOM % 12)); name=$text ;;
  esac
}
random_line() { # sets $line, and appends its value (if any) to values
  local name text
  case $((RANDOM % 12)) in
    0) line="" ;;
    1) junk $((RANDOM % 20)); line="#$text" ;;
    2) line=$'\r' ;;
    3) junk $((RANDOM % 30)); line=${text//=/} ;;  # no '='
    4) random_name; long_junk; line="$name=$text"; values+=("$text") ;;
    5) random_name; line="$name=" ;;
    *) random_name; junk $((RANDOM % 40)); line="$name=$text"; values+=("$text")
       ((RANDOM % 4)) || line+=$'\r' ;;
  esac
}
site_lines() { # sets lines to the site's whole file, in a random order
  local n
  lines=()
  for n in "${!site[@]}"; do lines+=("$n=${site[$n]}"); values+=("${site[$n]}"); done
  for ((k = ${#lines[@]} - 1; k > 0; k--)); do
    local j=$((RANDOM % (k + 1))) t=${lines[k]}
    lines[k]=${lines[j]}; lines[j]=$t
  done
}
shows() { # value text: whether the text holds the value, byte for byte (grep is slow with a long one)
  local LC_ALL=C
  [[ $2 == *"$1"* ]]
}
declare -A by_status=()
fuzz_keys="$work/fuzz.keys"
for ((f = 0; f < fuzz_files; f++)); do
  values=()
  lines=()
  if ((RANDOM % 2)); then
    site_lines
    for ((m = RANDOM % 3; m > 0; m--)); do
      at=$((RANDOM % ${#lines[@]}))
      case $((RANDOM % 5)) in
        0) unset "lines[at]"; lines=("${lines[@]}") ;;                     # a setting missing
        1) random_line; lines=("${lines[@]:0:at}" "$line" "${lines[@]:at}") ;;
        2) lines+=("${lines[at]}") ;;                                       # given twice
        3) random_line; lines[at]=$line ;;
        4) row=$((RANDOM % ${#spellings[@]}))                              # a default's spelling
           lines[at]="${spelling_names[row]}=${spellings[row]}"; values+=("${spellings[row]}") ;;
      esac
      [ ${#lines[@]} -gt 0 ] || break
    done
  else
    for ((m = RANDOM % 12; m > 0; m--)); do random_line; lines+=("$line"); done
  fi
  { [ ${#lines[@]} -eq 0 ] || printf '%s\n' "${lines[@]}"; } >"$fuzz_keys"
  ((RANDOM % 4)) || truncate -s -1 "$fuzz_keys" 2>/dev/null  # no newline at the end
  chmod 600 "$fuzz_keys"
  out=$("$release" --check-keys --keys "$fuzz_keys" 2>&1)
  status=$?
  by_status[$status]=$((${by_status[$status]:-0} + 1))
  case $status in
    0|2|3) ;;
    *) fail "random keys file #$f: status $status: $out"
       [ -z "${KEYS_FUZZ_KEEP:-}" ] || cp "$fuzz_keys" "$KEYS_FUZZ_KEEP/keys-fuzz-$f" ;;
  esac
  for v in "${values[@]}"; do
    v=${v%$'\r'}
    t=${v//[[:space:]]/}
    [ ${#t} -ge 6 ] || continue  # a short value may be any word of a message
    if shows "$v" "$out"; then fail "random keys file #$f: the output shows a value: $out"; break; fi
  done
done
echo "$fuzz_files random keys files: status 0: ${by_status[0]:-0}, 2: ${by_status[2]:-0}, 3: ${by_status[3]:-0}"
# The files reach past the reader: some are taken, some refused for a default.
[ "${by_status[0]:-0}" -gt 0 ] && [ "${by_status[3]:-0}" -gt 0 ] || fail "the random files reach no check past the reader"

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
