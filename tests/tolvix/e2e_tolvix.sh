#!/bin/sh
# End to end under Wine in a virtual X display: Tolvix.exe with a scripted reader types a
# card number and Enter into another program's focused edit box; the first start stores the
# default settings; a stored port of "x" leaves the window visible and polling stopped.
# Exit 77 (skipped) without Xvfb. Usage: e2e_tolvix.sh <bin dir> <build dir>
bin=$1
build=$2
if [ -z "${TOLVIX_E2E_INNER:-}" ]; then
  command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1 || { echo "no Xvfb: skipped"; exit 77; }
  TOLVIX_E2E_INNER=1 exec timeout 115 xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi
set -u
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
W=/usr/lib/wine/wine64
art="$build/artifacts"
work=$(mktemp -d)
mkdir -p "$art"
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null; done; rm -rf "$work"; }
trap cleanup EXIT
winpath() { echo "Z:$1" | tr / '\\'; }
fail() { echo "FAIL: $*"; exit 1; }
helper() { $W "$bin/tolvix_e2e_helper.exe" "$@"; }
shot() { command -v import >/dev/null 2>&1 && import -window root "$art/$1" && echo "screenshot: $art/$1"; }
wait_gone() {  # pid seconds
  i=0; while kill -0 "$1" 2>/dev/null && [ $i -lt $(($2 * 5)) ]; do sleep 0.2; i=$((i + 1)); done
  ! kill -0 "$1" 2>/dev/null
}

cd "$bin" || exit 1
# For a readable screenshot: Wine draws the window frame itself (no window manager here),
# and the GB2312 font face maps to an installed CJK font when there is one.
$W reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
if fc-list 2>/dev/null | grep -q 'WenQuanYi Micro Hei'; then
  $W reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$(printf '\345\256\213\344\275\223')" /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
fi
helper reg-clear || fail "registry not cleared"
{ i=0; while [ $i -lt 10 ]; do echo none; i=$((i + 1)); done; echo "card 3012345678"; } >"$work/script"
export RF_CARD_SCRIPT="$(winpath "$work/script")" RF_CARD_BEEPS="$(winpath "$work/beeps")"

# First start: no key yet; the card comes after ten empty polls (about ten seconds).
$W ./Tolvix.exe & pids="$pids $!"; tolvix=$!
helper window wait-hidden 30 || fail "Tolvix did not hide itself in the tray"
helper type-target "$(winpath "$work/typed")" 60 & pids="$pids $!"; target=$!
wait_gone "$target" 70 || fail "the target window got no Enter"
[ "$(cat "$work/typed" 2>/dev/null)" = "3012345678" ] || fail "typed: '$(cat "$work/typed" 2>/dev/null)'"
echo "typed into the focused edit box: 3012345678"
[ "$(helper reg-get interval: | tr -d '\r')" = "1000" ] || fail "interval: not stored as 1000"
[ "$(helper reg-get port: | tr -d '\r')" = "1" ] || fail "port: not stored as 1"
grep -q "beep 1 2" "$work/beeps" || fail "no beep for the new card"

helper window show || fail "show command"
sleep 2
helper window visible || fail "window not shown"
shot tolvix-window.png
helper window exit || fail "exit command"
wait_gone "$tolvix" 20 || fail "Tolvix did not end on exit"

# A stored port of "x": error box, window stays visible, no polling.
helper reg-set port: x || fail "registry not set"
rm -f "$work/beeps"
$W ./Tolvix.exe & pids="$pids $!"; tolvix=$!
box=$(helper dismiss-box 30) || fail "no error box"
echo "error box: $box"
echo "$box" | grep -q "port:" || fail "error box does not name port:"
sleep 3
helper window visible || fail "window hidden after a failed start"
[ ! -e "$work/beeps" ] || fail "polling ran with port x"
shot tolvix-window-bad-port.png
helper window exit
wait_gone "$tolvix" 20 || fail "Tolvix did not end on exit"
helper reg-clear
echo "ok"
