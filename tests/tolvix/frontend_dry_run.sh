#!/bin/sh
# The Linux front end with a scripted reader in --dry-run mode: log lines in the terminal's
# character set, key events of the new card printed, settings stored, a bad port refused,
# the stand-in reader named by --version, --help and a wrong argument.
set -eu
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/cfg" RF_CARD_SCRIPT="$work/script" RF_CARD_BEEPS="$work/beeps" LC_ALL=C.UTF-8
printf 'none\ncard 3aB\ncard 3aB\nfail -7\n' >"$work/script"
mkdir -p "$work/cfg/tolvix"
printf '[software\\Tolvix]\ninterval:="0"\n' >"$work/cfg/tolvix/tolvix.ini"
timeout 30 "$bin/tolvix" --dry-run --polls 4 >"$work/out"
fail() { echo "FAIL: $*"; cat "$work/out"; exit 1; }
grep -q ' : -99没有发现卡 。卡号： $' "$work/out" || fail "no-card line"
[ "$(grep -c ' : 0读卡成功 。卡号： 3aB$' "$work/out")" = 2 ] || fail "two read lines"
grep -q ' : -7其他读卡错误 。卡号： $' "$work/out" || fail "failure line"
keys=$(grep -E '^(key|pause)' "$work/out" | tr '\n' ' ')
[ "$keys" = "key 51 down key 51 up key 65 down key 65 up key 16 down key 66 down key 16 up key 66 up pause 10 key 13 down key 13 up " ] \
  || fail "key events: $keys"
[ "$(cat "$work/beeps")" = "$(printf 'beep 1 2\nbeep 1 2\nbeep 1 2\nbeep 1 14')" ] || fail "beeps"
grep -q '^port:="1"' "$work/cfg/tolvix/tolvix.ini" || fail "default port not stored"

# A card text with other characters than digits, letters and blanks: not typed, and no control
# byte of it reaches the terminal.
printf 'card 1\033]0;x\007[2\n' >"$work/script"
rm -f "$work/beeps"
timeout 30 "$bin/tolvix" --dry-run --polls 1 >"$work/out"
if LC_ALL=C grep -q "$(printf '[\001-\037\177]')" "$work/out"; then fail "a control byte reached the terminal"; fi
grep -q ' : 0读卡成功 。卡号： 1\\x1B\\x5D0\\x3Bx\\x07\\x5B2（卡号中有数字、字母和空格以外的字符，没有输入）$' "$work/out" \
  || fail "refused card line"
if grep -qE '^key' "$work/out"; then fail "a refused card text was typed"; fi

printf '[software\\Tolvix]\nport:="x"\n' >"$work/cfg/tolvix/tolvix.ini"
rm -f "$work/beeps"
if timeout 30 "$bin/tolvix" --dry-run --polls 1 >"$work/out" 2>"$work/err"; then fail "started with port x"; fi
grep -q 'port:' "$work/err" || fail "no error for port x"
[ ! -e "$work/beeps" ] || fail "polled with port x"
# The stand-in reader library says what it is when it is loaded, and --version names it.
timeout 30 "$bin/tolvix" --version >"$work/out" 2>"$work/err" || fail "--version exited $?"
grep -q '^reader library: stand-in of the card reader library, replaying RF_CARD_SCRIPT: not for a site$' "$work/out" || fail "--version names no stand-in"
grep -q '^stand-in of the card reader library, replaying RF_CARD_SCRIPT: not for a site (.*librf_carddll.so)$' "$work/err" ||
  fail "the stand-in did not announce itself"
# --help is an answer (status 0, usage on standard output); a wrong argument is not.
timeout 30 "$bin/tolvix" --help >"$work/out" 2>"$work/err" || fail "--help exited $?"
grep -q '^usage: tolvix ' "$work/out" || fail "--help printed no usage"
if timeout 30 "$bin/tolvix" --no-such-option >"$work/out" 2>"$work/err"; then fail "started with --no-such-option"; fi
grep -q '^usage: tolvix ' "$work/err" || fail "no usage for a wrong argument"
echo "ok"
