#!/usr/bin/env bash
# The main job on one machine: builds what is needed, starts the stand-in data service on a
# free loopback port, points a terminal at it through a temporary Zennor.ini, and runs a
# sign-on, transactions of several codes (a photo going up and one coming down), journal
# numbers and the work date through reqtran, the way a terminal application calls Quenda.
# Prints a transcript, what the service saw, and the tail of ReqErr.log; stops the service.
# The machine's clock is never set: the clock setter runs in recording mode.
#
#   BUILD_DIR=...  build folder to use (default build/native)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
"$ROOT/scripts/setup.sh"
BUILD=${BUILD_DIR:-$ROOT/build/native}
BIN=$BUILD/bin
mkdir -p "$ROOT/build"

echo "== building (native): zennor-standin, Quenda, Ozmic, reqtran, packdemo"
cmake --preset native -S "$ROOT" -B "$BUILD" >"$ROOT/build/demo.configure.log" 2>&1 \
  || { cat "$ROOT/build/demo.configure.log"; exit 1; }
cmake --build "$BUILD" -j "$JOBS" --target zennor-standin Quenda Ozmic reqtran packdemo \
  >"$ROOT/build/demo.build.log" 2>&1 || { tail -50 "$ROOT/build/demo.build.log"; exit 1; }

DEMO=$(mktemp -d "${TMPDIR:-/tmp}/campus-card-demo.XXXXXX")
SERVICE_PID=""
stop_service() {
  if [ -n "$SERVICE_PID" ] && kill -0 "$SERVICE_PID" 2>/dev/null; then
    kill "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
  fi
  rm -rf "$DEMO"
}
trap stop_service EXIT

mkdir -p "$DEMO/windows" "$DEMO/terminal/UpFiles" "$DEMO/terminal/DownFiles" "$DEMO/service/photos" "$DEMO/work"
"$BIN/zennor-standin" --port 0 --photos "$DEMO/service/photos" --log "$DEMO/service/exchanges.log" \
  --control "$DEMO/service/control.txt" --journal 20240000 >"$DEMO/service/stdout.txt" 2>&1 &
SERVICE_PID=$!
PORT=""
for _ in $(seq 1 100); do  # the first line it prints is its port
  PORT=$(head -n 1 "$DEMO/service/stdout.txt" 2>/dev/null | tr -d '\r' || true)
  [ -n "$PORT" ] && break
  kill -0 "$SERVICE_PID" 2>/dev/null || { cat "$DEMO/service/stdout.txt"; exit 1; }
  sleep 0.1
done
[ -n "$PORT" ] || { echo "zennor-standin printed no port"; exit 1; }

cat >"$DEMO/windows/Zennor.ini" <<EOF
[SEND]
IP=127.0.0.1
PORT=$PORT
[COMPINFO]
IP=127.0.0.1
COMPID=0001
[DIR]
SERVICEPATH=$DEMO/terminal
EOF
export WINDIR=$DEMO/windows CC_CLOCK_MODE=record CC_CLOCK_RECORD_FILE=$DEMO/clock.txt
cd "$DEMO/work"  # ReqErr.log is written in the current folder

failed=0
step() { echo; echo "-- $1"; }
run() {  # shows the command and its output, indented; a failing step fails the demo at the end
  echo "\$ reqtran $*"
  local status=0
  "$BIN/reqtran" "$@" >"$DEMO/out.txt" 2>&1 || status=$?
  sed 's/^/    /' "$DEMO/out.txt"
  [ "$status" -eq 0 ] || { echo "    (exit status $status)"; failed=1; }
}

echo
echo "== Campus card client: the main job on one machine"
echo "   data service  zennor-standin on 127.0.0.1:$PORT, photos in $DEMO/service/photos"
echo "   terminal      Zennor.ini in \$WINDIR=$DEMO/windows, photo folders under $DEMO/terminal"
echo "   clock         recording mode: a sign-on asks to set it; the machine's clock is not touched"

step "What one transaction's message body holds (packdemo, request of 1110)"
"$BIN/packdemo" | head -n 12 | sed 's/^/    /'

step "1. Sign-on, then the work date it delivered (each reqtran is a new terminal process, so it signs on first)"
run --workdate

step "2. A deposit: 1010 with card number, amount, terminal and operator"
run TrCd=1010 SCardNo=100234 TranAmt=2500 CompCode=0001 Oper=0007

step "3. Opening an account: 1110 with the cardholder's details"
run TrCd=1110 SCardNo=100235 Name=Li\ Lei Sex=M Identity=110101200001011234 DeptStr=Physics TranAmt=10000 CompCode=0001 Oper=0007

step "4. A photo going up: 1810 sends UpFiles/card100235.jpg after its request"
if command -v convert >/dev/null 2>&1; then
  convert -size 96x120 gradient:steelblue-white "$DEMO/terminal/UpFiles/card100235.jpg" 2>/dev/null \
    || head -c 3000 /dev/urandom >"$DEMO/terminal/UpFiles/card100235.jpg"
else
  head -c 3000 /dev/urandom >"$DEMO/terminal/UpFiles/card100235.jpg"
fi
cp "$DEMO/terminal/UpFiles/card100235.jpg" "$DEMO/original.jpg"
echo "    (photo of $(wc -c <"$DEMO/original.jpg") bytes in UpFiles)"
run TrCd=1810 SCardNo=100235 PhotoYesNo=1 PhotoFile=card100235.jpg CompCode=0001 Oper=0007
[ -e "$DEMO/terminal/UpFiles/card100235.jpg" ] && echo "    still in UpFiles" || echo "    sent, and gone from UpFiles"

step "5. The photo coming down: 4501 names it; the service sends it after the answer"
run TrCd=4501 PhotoFile=card100235.jpg
if cmp -s "$DEMO/original.jpg" "$DEMO/terminal/DownFiles/card100235.jpg"; then
  echo "    DownFiles/card100235.jpg arrived, identical to the photo sent ($(wc -c <"$DEMO/original.jpg") bytes)"
else
  echo "    DownFiles/card100235.jpg missing or different"; failed=1
fi

step "6. Journal numbers, handed out from the machine-wide counter after a sign-on"
run --journal --journal --journal

step "7. A password for a request, encrypted by Ozmic through Quenda (read from standard input)"
echo "\$ echo 123456 | reqtran --encrypt-pass -"
echo 123456 | "$BIN/reqtran" --encrypt-pass - | sed 's/^/    /'

sleep 0.3  # the service logs an exchange once the terminal has closed its connection
echo
echo "== What the data service saw"
awk '
  /^exchange=/ {
    n = ""; code = ""; key = ""; ans = ""; extra = ""
    for (i = 1; i <= NF; i++) {
      split($i, kv, "="); k = kv[1]; v = substr($i, length(k) + 2)
      if (k == "exchange") n = v
      else if (k == "trcd") code = v
      else if (k == "key") key = v
      else if (k == "answer") ans = v
      else if (k == "photo-in") extra = extra "  photo up: " v
      else if (k == "blocks") extra = extra " (blocks " v ")"
      else if (k == "photo-out") extra = extra "  photo down: " v
      else if (k == "journal") extra = extra "  journal base " v
      else if (k == "settle-date") extra = extra "  work date " v
    }
    printf "    #%-3s %s under the %s key -> %s%s\n", n, code, key, ans, extra
  }' "$DEMO/service/exchanges.log"

echo
echo "== ReqErr.log (last 8 lines; GB2312, shown as UTF-8)"
if command -v iconv >/dev/null 2>&1; then
  tail -n 8 ReqErr.log | iconv -f GB2312 -t UTF-8 | sed 's/^/    /'
else
  tail -n 8 ReqErr.log | sed 's/^/    /'
fi

echo
echo "== The clock (recording mode: asked for, never set)"
echo "    $(wc -l <"$DEMO/clock.txt") sign-ons asked to set it; the last to" \
  "$(tail -n 1 "$DEMO/clock.txt" | sed 's/^\(....\)\(..\)\(..\)\(..\)\(..\)\(..\)$/\1-\2-\3 \4:\5:\6/')"

echo
if [ "$failed" -eq 0 ]; then
  echo "== done: every step succeeded; the service stops now"
else
  echo "== done, but a step failed (see above)"
fi
exit "$failed"
