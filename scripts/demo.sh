#!/usr/bin/env bash
# The main job on one machine: builds what is needed, starts the stand-in data service on a
# free loopback port, points a terminal at it through a temporary Zennor.ini, checks the
# terminal once (reqtran --check), and runs a sign-on, transactions of several codes (a photo going up and one coming down), journal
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

echo "== building (native): zennor-standin, Quenda, Ozmic, reqtran, packdemo, frameinspect"
cmake --preset native -S "$ROOT" -B "$BUILD" >"$ROOT/build/demo.configure.log" 2>&1 \
  || { cat "$ROOT/build/demo.configure.log"; exit 1; }
cmake --build "$BUILD" -j "$JOBS" --target zennor-standin Quenda Ozmic reqtran packdemo frameinspect \
  >"$ROOT/build/demo.build.log" 2>&1 || { tail -50 "$ROOT/build/demo.build.log"; exit 1; }

DEMO=$(mktemp -d "${TMPDIR:-/tmp}/campus-card-demo.XXXXXX")
SERVICE_PID=""
stop_service() {
  stop_process "$SERVICE_PID"
  rm -rf "$DEMO"
}
trap stop_service EXIT

mkdir -p "$DEMO/windows" "$DEMO/terminal/UpFiles" "$DEMO/terminal/DownFiles" "$DEMO/service/photos" "$DEMO/work"
"$BIN/zennor-standin" --port 0 --photos "$DEMO/service/photos" --log "$DEMO/service/exchanges.log" \
  --control "$DEMO/service/control.txt" --journal 20240000 --capture "$DEMO/capture" \
  >"$DEMO/service/stdout.txt" 2>"$DEMO/service/stderr.txt" &  # the port: its first line of output
SERVICE_PID=$!
PORT=""
for _ in $(seq 1 100); do  # the first line it prints is its port
  PORT=$(head -n 1 "$DEMO/service/stdout.txt" 2>/dev/null | tr -d '\r' || true)
  [ -n "$PORT" ] && break
  kill -0 "$SERVICE_PID" 2>/dev/null || { cat "$DEMO/service/stdout.txt" "$DEMO/service/stderr.txt"; exit 1; }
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
shown() {  # the system's texts are GB2312 (a reason, a name): shown as UTF-8 where iconv is at hand
  if command -v iconv >/dev/null 2>&1; then iconv -f GB2312 -t UTF-8 -c; else cat; fi
}
run() {  # shows the command and its output, indented; a failing step fails the demo at the end
  echo "\$ reqtran $*"
  local status=0
  # reqtran writes the library's texts in the locale's character set: UTF-8, as shown() does.
  LC_ALL=C.UTF-8 "$BIN/reqtran" "$@" >"$DEMO/out.txt" 2>&1 || status=$?
  sed 's/^/    /' <"$DEMO/out.txt"
  [ "$status" -eq 0 ] || { echo "    (exit status $status)"; failed=1; }
}

echo
echo "== Campus card client: the main job on one machine"
echo "   data service  zennor-standin on 127.0.0.1:$PORT (a stand-in for the central data service),"
echo "                 photos it sends in $DEMO/service/photos"
echo "   terminal      reqtran, a command-line terminal: it loads Quenda (which loads Ozmic) and runs"
echo "                 one transaction per call, reading Zennor.ini from \$WINDIR=$DEMO/windows;"
echo "                 its photo folders are $DEMO/terminal/UpFiles and DownFiles"
echo "   clock         recording mode: a sign-on asks to set the clock; the machine's clock is not touched"
echo
echo "   Reading the output: 'ReqTran result 0' means an answer came back; the answer's Return"
echo "   member says how the data service judged it (0000 is success). Every call below is a new"
echo "   terminal process, so each begins with a sign-on (3700) that fetches a fresh session key."

step "0. The terminal checked, as a site engineer does after installing: one verdict a line (reqtran --check)"
echo "   (warnings expected here: the cipher library is the stand-in, and the keys are the public demonstration keys)"
run --check

step "What one transaction's message body holds before it is sealed (packdemo, request of 1110; the bytes travel DES-encrypted)"
"$BIN/packdemo" | head -n 12 | sed 's/^/    /'

step "1. Sign-on, then the work date it delivered (each reqtran is a new terminal process, so it signs on first)"
run --workdate

step "2. A deposit: 1010 with its amount, terminal and operator (the members 1010 sends: docs/codes.md)"
run TrCd=1010 TranAmt=2500 CompCode=0001 Oper=0007

step "3. Opening an account: 1110 with the cardholder's details"
run TrCd=1110 SCardNo=100235 Name=Li\ Lei Sex=M Identity=110101200001011234 DeptStr=Physics TranAmt=10000 CompCode=0001 Oper=0007

step "4. A photo going up: 1810 sends UpFiles/card100235.jpg after its request"
if command -v convert >/dev/null 2>&1; then
  convert -seed 7 -size 96x120 plasma:steelblue-white "$DEMO/terminal/UpFiles/card100235.jpg" 2>/dev/null \
    || head -c 3000 /dev/urandom >"$DEMO/terminal/UpFiles/card100235.jpg"
else
  head -c 3000 /dev/urandom >"$DEMO/terminal/UpFiles/card100235.jpg"
fi
cp "$DEMO/terminal/UpFiles/card100235.jpg" "$DEMO/original.jpg"
echo "    (photo of $(wc -c <"$DEMO/original.jpg") bytes in UpFiles)"
run TrCd=1810 PhotoYesNo=1 PhotoFile=card100235.jpg CompCode=0001 Oper=0007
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

step "8. Keys out of step: two transactions in one terminal; the service answers the 1010 with 4400 once,"
echo "   so the terminal signs on again and repeats the 1010 by itself"
echo "answer-4400 count=1 codes=1010" >"$DEMO/service/control.txt"
run TrCd=1110 SCardNo=100236 Name=Han\ Mei CompCode=0001 Oper=0007 --then TrCd=1010 TranAmt=100 CompCode=0001 Oper=0007

step "9. The data service is not there: Zennor.ini names a port nobody listens on"
DEAD_PORT=""
for p in $(seq 47001 47100); do  # a loopback port nobody listens on
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then DEAD_PORT=$p; break; fi
done
mkdir -p "$DEMO/windows-down"
sed "s/^PORT=.*/PORT=$DEAD_PORT/" "$DEMO/windows/Zennor.ini" >"$DEMO/windows-down/Zennor.ini"
before=$failed
WINDIR=$DEMO/windows-down run TrCd=1010 TranAmt=100 CompCode=0001 Oper=0007
grep -q "ReqTran result -1" "$DEMO/out.txt" && failed=$before  # this step is meant to fail, with -1
echo "    (three connection attempts, refused at once; nothing was sent: reqtran exits 4, and the reason"
echo "     line above, from Quenda_LastError, is also the one line ReqErr.log gets for the failed call)"

sleep 0.3  # the service logs an exchange once the terminal has closed its connection
step "10. What went over the wire: the service recorded every frame in $DEMO/capture;"
echo "    frameinspect checks one and shows it field by field (here the deposit of step 2, its request)"
deposit=$(ls "$DEMO/capture" | grep -- '-1010-request.bin$' | head -n 1)
echo "\$ frameinspect capture/$deposit"
(cd "$DEMO/capture" && "$BIN/frameinspect" "$deposit") | sed 's/^/    /' || { echo "    (frameinspect found a fault)"; failed=1; }
echo "    (the session key comes from the sign-on answer recorded beside it; secrets stay masked)"

echo
echo "== What the data service saw, exchange by exchange"
echo "   (static key: the built-in key every terminal shares, used only to sign on;"
echo "    session key: the key the last sign-on handed this terminal;"
echo "    \"repeat of #N\": the same request again after a sign-on; the terminal sends one only after the"
echo "    service answered #N with 4400, its word that it did not run it, so it runs once)"
awk '
  /^exchange=/ {
    n = ""; code = ""; key = ""; ans = ""; extra = ""; blocks = 0; bytes = ""
    for (i = 1; i <= NF; i++) {
      split($i, kv, "="); k = kv[1]; v = substr($i, length(k) + 2)
      if (k == "exchange") n = v
      else if (k == "trcd") code = v
      else if (k == "key") key = v
      else if (k == "answer") { split(v, a, "/"); ans = "answered " a[1] " with Return " a[2] }
      else if (k == "photo-in") extra = extra ", photo received: " v
      else if (k == "blocks") blocks = split(v, b, ",")
      else if (k == "bytes") bytes = v
      else if (k == "photo-out") extra = extra ", photo sent: " v
      else if (k == "journal") extra = extra ", journal base " v
      else if (k == "settle-date") extra = extra ", work date " v
      else if (k == "repeat-of") extra = extra " (repeat of #" v ")"
    }
    if (bytes != "") extra = extra " (" bytes " bytes in " blocks " block" (blocks == 1 ? "" : "s") ")"
    if (code == "") { printf "    #%-3s a connection without a request (the check of step 0 trying the connection)\n", n; next }
    printf "    #%-3s %s under the %s key: %s%s\n", n, code, key, ans, extra
  }' "$DEMO/service/exchanges.log"

echo
echo "== ReqErr.log, the terminal's own log (last 8 lines; written in GB2312, shown as UTF-8)"
echo "   (\"该交易占用时间N毫秒!\" reads \"this transaction took N milliseconds\"; a line \"交易 CODE 失败"
echo "    （结果 N）：...\" is a failed call: its code, its result and why)"
tail -n 8 ReqErr.log | shown | sed 's/^/    /'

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
