#!/bin/sh
# End to end under Wine in a virtual X display, for this build's Tolvix.exe (64- or 32-bit):
#  - a scripted reader's card number reaches another program's focused edit box, with Enter;
#    the first start stores the default settings and hides the window in the tray;
#  - the tray icon, its hint and its menu; a double click and the menu show and hide the
#    window; the window's size, place, caption, controls, texts and tab order; the save
#    confirmation (Enter takes Cancel, the program runs on; OK ends it);
#  - a stored port of "x", and a port stored as a number (REG_DWORD): the error box, the
#    window stays up, nothing polls, and the tray still brings the window back and ends it;
#  - the program ends without its exit-time destructors while its polling thread runs;
#  - without the reader library beside it, the program says so in a box and does not start,
#    and a reader library planted in its current folder and on its PATH is never loaded.
# Screenshots of the window, the opened tray menu and the boxes go to <build dir>/artifacts.
# Exit 77 (skipped) without Xvfb. Usage: e2e_tolvix.sh <bin dir> <build dir>
bin=$1
build=$2
if [ -z "${TOLVIX_E2E_INNER:-}" ]; then
  command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1 || { echo "no Xvfb: skipped"; exit 77; }
  TOLVIX_E2E_INNER=1 exec timeout 280 xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi
set -u
# The build's own runner: the Wine loader that fits the program, the build folder's prefix.
run="$(cd "$(dirname "$0")/../../cmake" && pwd)/wine-run.sh"
export WINEPREFIX="$build/wineprefix"
art="$build/artifacts"
work=$(mktemp -d)
mkdir -p "$art"
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null; done; rm -rf "$work"; }
trap cleanup EXIT
winpath() { echo "Z:$1" | tr / '\\'; }
fail() { echo "FAIL: $*"; exit 1; }
helper() { "$run" "$bin/tolvix_e2e_helper.exe" "$@"; }
png() {  # the helper writes BMP; kept as PNG where ImageMagick is installed
  [ -f "$art/$1.bmp" ] || return 0
  command -v convert >/dev/null 2>&1 && convert "$art/$1.bmp" "$art/$1.png" && rm -f "$art/$1.bmp" &&
    echo "artifact: $art/$1.png"
}
shot() { echo "$art/$1.bmp"; }
start() { "$run" "$1" & pids="$pids $!"; tolvix=$!; }
wait_gone() {  # pid seconds
  i=0; while kill -0 "$1" 2>/dev/null && [ $i -lt $(($2 * 5)) ]; do sleep 0.2; i=$((i + 1)); done
  ! kill -0 "$1" 2>/dev/null
}
reg_text() { helper reg-get "$1" | tr -d '\r'; }

cd "$bin" || exit 1
rm -f "$art"/tolvix-*
helper setup || fail "prefix settings"
helper fonts || fail "a font of the window, its menu or its boxes draws no Chinese"
helper reg-clear || fail "registry not cleared"
{ i=0; while [ $i -lt 10 ]; do echo none; i=$((i + 1)); done; echo "card 3012345678"; } >"$work/script"
export RF_CARD_SCRIPT="$(winpath "$work/script")" RF_CARD_BEEPS="$(winpath "$work/beeps")"

echo "== first start: no key yet; the card comes after ten empty polls"
start ./Tolvix.exe
helper window wait-hidden 30 || fail "Tolvix did not hide itself in the tray"
helper type-target "$(winpath "$work/typed")" 60 & pids="$pids $!"; target=$!
wait_gone "$target" 70 || fail "the target window got no Enter"
[ "$(cat "$work/typed" 2>/dev/null)" = "3012345678" ] || fail "typed: '$(cat "$work/typed" 2>/dev/null)'"
echo "typed into the focused edit box: 3012345678"
[ "$(reg_text interval:)" = "1000" ] || fail "interval: not stored as 1000"
[ "$(reg_text port:)" = "1" ] || fail "port: not stored as 1"
grep -q "beep 1 2" "$work/beeps" || fail "no beep for the new card"

echo "== tray, window and save confirmation"
helper tray "$(shot tolvix-tray-menu)" || fail "tray icon, hint or menu"
png tolvix-tray-menu
helper tray-dblclick
helper window wait-visible 10 || fail "a double click on the tray icon did not show the window"
helper layout "$(shot tolvix-window)" || fail "the window differs"
png tolvix-window
helper tray-pick hide && helper window wait-hidden 10 || fail "隐藏窗体 did not hide the window"
helper tray-pick show && helper window wait-visible 10 || fail "显示窗体 did not show the window"
helper save-box cancel "$(shot tolvix-save-box)" || fail "save confirmation"
png tolvix-save-box
sleep 2
kill -0 "$tolvix" 2>/dev/null && helper window visible || fail "Cancel in the save confirmation ended the program"
helper tray-pick exit || fail "tray menu"
wait_gone "$tolvix" 20 || fail "Tolvix did not end on 关闭"

echo "== a stored port of \"x\""
helper reg-set port: x || fail "registry not set"
rm -f "$work/beeps"
start ./Tolvix.exe
box=$(helper error-box "$(shot tolvix-error-box)") || fail "error box: $box"
png tolvix-error-box
echo "error box: $box"
echo "$box" | grep -q "port:" || fail "the error box does not name port:"
sleep 3
helper window visible || fail "window hidden after a failed start"
[ ! -e "$work/beeps" ] || fail "polling ran with port x"
helper save-box ok "$(shot tolvix-save-box-ok)" || fail "save confirmation after a failed start"
rm -f "$art/tolvix-save-box-ok.bmp"
wait_gone "$tolvix" 20 || fail "OK in the save confirmation did not end Tolvix"

echo "== a port stored as a number: the program stays within reach"
helper reg-clear && helper reg-set-dword port: 7 || fail "registry not set"
start ./Tolvix.exe
box=$(helper error-box "$(shot tolvix-error-box-type)") || fail "error box: $box"
rm -f "$art/tolvix-error-box-type.bmp"
echo "error box: $box"
echo "$box" | grep -q "port:" || fail "the error box does not name port:"
helper tray-present || fail "no tray icon after a failed start"
helper window close && helper window wait-hidden 10 || fail "closing the window did not hide it"
helper tray-pick show && helper window wait-visible 10 || fail "the tray menu cannot bring the window back"
[ ! -e "$work/beeps" ] || fail "polling ran with a port of the wrong type"
helper tray-pick exit || fail "tray menu"
wait_gone "$tolvix" 20 || fail "关闭 did not end Tolvix after a failed start"

echo "== ending while the polling thread polls"
mkdir "$work/exitwatch" && cp Tolvix.exe "$work/exitwatch/" && cp exit_watch/rf_carddll.dll "$work/exitwatch/" ||
  fail "exit watch not prepared"
helper reg-clear && helper reg-set interval: 50 || fail "registry not set"
export TOLVIX_EXIT_WATCH="$(winpath "$work/exit-watch.txt")"
start "$work/exitwatch/Tolvix.exe"
helper window wait-hidden 30 || fail "Tolvix did not start polling"
sleep 1
helper tray-pick exit || fail "tray menu"
wait_gone "$tolvix" 20 || fail "Tolvix did not end on 关闭"
unset TOLVIX_EXIT_WATCH
[ ! -e "$work/exit-watch.txt" ] || fail "$(cat "$work/exit-watch.txt")"
helper reg-clear

echo "== no reader library beside the program; one planted in its current folder and on PATH"
mkdir "$work/noreader" "$work/planted" && cp Tolvix.exe "$work/noreader/" &&
  cp dll_search_planted.dll "$work/planted/rf_carddll.dll" || fail "folders not prepared"
export CC_PLANT_MARKER="$(winpath "$work/planted-marker")"
(cd "$work/planted" && WINEPATH="$(winpath "$work/planted")" exec "$run" "$work/noreader/Tolvix.exe") &
pids="$pids $!"; tolvix=$!
box=$(helper error-box "$(shot tolvix-no-reader-box)") || fail "error box: $box"
png tolvix-no-reader-box
echo "error box: $box"
echo "$box" | grep -q "rf_carddll.dll" || fail "the error box does not name rf_carddll.dll"
wait_gone "$tolvix" 20 || fail "Tolvix did not end after the box"
[ ! -e "$work/planted-marker" ] || fail "the planted rf_carddll.dll was loaded"
unset CC_PLANT_MARKER
echo "ok"
