#!/usr/bin/env bash
# The release packages as a site and an application developer receive them: builds them
# (scripts/release.sh --demo-keys; PACKAGE_REUSE=1 takes what dist/ holds), unpacks each into
# an empty folder and uses nothing else of the tree.
#   Linux tarball: reqtran from the package against the packaged stand-in service on
#     127.0.0.1 (sign-on and work date, a 1010, a photo up and down), and the example caller
#     of docs/examples compiled against the package's include/ and lib/ alone, then run.
#   win32 zip: the same caller compiled with i686 MinGW against include/ and lib/ alone, and
#     linked a second time MSVC-style (clang's i686-pc-windows-msvc target, lld-link) against
#     the MSVC import libraries, freestanding with kernel32 through an import library made
#     from a .def. Where this machine runs 32-bit code: reqtran.exe and both callers under
#     Wine in a fresh prefix against the packaged stand-in; where it cannot, says so.
# The last line says what was done; status 0 only when everything done passed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
mkdir -p "$ROOT/build"

if [ "${PACKAGE_REUSE:-0}" != 1 ]; then
  "$ROOT/scripts/release.sh" --demo-keys
fi
version=$(sed -n 's/^project(CampusCardClient VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
linux_pkg=$ROOT/dist/campus-card-client-$version-demo-linux-x86_64.tar.gz
win_pkg=$ROOT/dist/campus-card-client-$version-demo-win32.zip

WORK=$(mktemp -d "${TMPDIR:-/tmp}/cc-package-test.XXXXXX")
SERVICE_PID=""
stop_service() {
  stop_process "$SERVICE_PID"
  SERVICE_PID=""
}
cleanup() {
  stop_service
  [ -d "$WORK/win/wineprefix" ] && WINEPREFIX="$WORK/win/wineprefix" "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

unpack() { # archive folder: unpacks into an empty folder, prints the package's top folder
  mkdir -p "$2"
  case $1 in
    *.zip) unzip -q "$1" -d "$2" ;;
    *) tar -C "$2" -xzf "$1" ;;
  esac
  local top
  top=$(find "$2" -mindepth 1 -maxdepth 1)
  [ "$(wc -l <<<"$top")" -eq 1 ] && [ -d "$top" ] || fail "$1 does not hold one top folder"
  (cd "$top" && sha256sum --quiet -c SHA256SUMS) || fail "$1: SHA256SUMS do not hold"
  for d in bin bin/older include lib standins docs; do [ -d "$top/$d" ] || fail "$1 lacks $d/"; done
  for f in Zennor.ini DEMONSTRATION-KEYS.txt standins/README-STANDINS.txt docs/integration.md \
           docs/deployment.md docs/examples/quenda_caller.c include/quenda.h include/str8583.h; do
    [ -f "$top/$f" ] || fail "$1 lacks $f"
  done
  echo "$top"
}

start_service() { # photos-folder-as-the-program-sees-it command...: sets PORT from its first line
  local photos=$1
  shift
  "$@" --port 0 --photos "$photos" >"$SVC/stdout.txt" 2>&1 &
  SERVICE_PID=$!
  PORT=""
  for _ in $(seq 1 300); do
    PORT=$(head -n 1 "$SVC/stdout.txt" 2>/dev/null | tr -d '\r' || true)
    [ -n "$PORT" ] && return 0
    kill -0 "$SERVICE_PID" 2>/dev/null || { cat "$SVC/stdout.txt"; fail "the stand-in service ended"; }
    sleep 0.2
  done
  fail "the stand-in service printed no port"
}

write_ini() { # file service-path
  printf '[SEND]\r\nIP=127.0.0.1\r\nPORT=%s\r\n[COMPINFO]\r\nIP=127.0.0.1\r\nCOMPID=0001\r\n[DIR]\r\nSERVICEPATH=%s\r\n' \
    "$PORT" "$2" >"$1"
}

# Sign-on with the work date, a deposit, a photo up and the same photo down; RUN runs a
# program of the package (natively or under Wine).
transactions() { # reqtran-path
  local out
  out=$($RUN "$1" --workdate 2>&1) || { echo "$out"; fail "reqtran --workdate failed"; }
  out=$($RUN "$1" TrCd=1010 SCardNo=100234 TranAmt=2500 CompCode=0001 Oper=0007 2>&1) ||
    { echo "$out"; fail "reqtran 1010 failed"; }
  grep -q '0000' <<<"$out" || { echo "$out"; fail "1010 was not answered 0000"; }
  head -c 5000 /dev/urandom >"$TERM_DIR/UpFiles/pkg.jpg"
  cp "$TERM_DIR/UpFiles/pkg.jpg" "$WORK/photo.orig"
  out=$($RUN "$1" TrCd=1810 SCardNo=100234 PhotoYesNo=1 PhotoFile=pkg.jpg CompCode=0001 Oper=0007 2>&1) ||
    { echo "$out"; fail "reqtran 1810 (photo up) failed"; }
  [ ! -e "$TERM_DIR/UpFiles/pkg.jpg" ] || fail "the uploaded photo stayed in UpFiles"
  out=$($RUN "$1" TrCd=4501 PhotoFile=pkg.jpg 2>&1) || { echo "$out"; fail "reqtran 4501 (photo down) failed"; }
  cmp -s "$WORK/photo.orig" "$TERM_DIR/DownFiles/pkg.jpg" || fail "the downloaded photo differs from the one sent"
}

export CC_CLOCK_MODE=record CC_CLOCK_RECORD_FILE=$WORK/clock.txt

# ---- Linux tarball, natively ----------------------------------------------------------------
echo "== package test: $(basename "$linux_pkg")"
[ -f "$linux_pkg" ] || fail "$linux_pkg is missing"
P=$(unpack "$linux_pkg" "$WORK/linux")
# Where a site puts its own cipher and reader libraries.
cp "$P/standins/lib3DES.so" "$P/standins/librf_carddll.so" "$P/bin/"
for tool in reqtran frameinspect tolvix; do
  out=$("$P/bin/$tool" --version)
  grep -q "^$tool $version " <<<"$out" || fail "$tool --version"
done
SVC=$WORK/linux-service TERM_DIR=$WORK/linux-terminal
mkdir -p "$SVC/photos" "$TERM_DIR/UpFiles" "$TERM_DIR/DownFiles" "$WORK/linux-windows" "$WORK/linux-run"
start_service "$SVC/photos" "$P/standins/zennor-standin"
write_ini "$WORK/linux-windows/Zennor.ini" "$TERM_DIR/"
export WINDIR=$WORK/linux-windows
RUN=""
(cd "$WORK/linux-run" && transactions "$P/bin/reqtran")
# The example caller, built from the package alone and installed beside the libraries.
cc -std=c11 -Wall -Wextra -Werror -I "$P/include" "$P/docs/examples/quenda_caller.c" \
  -L "$P/lib" -lQuenda -Wl,-rpath,'$ORIGIN' -o "$P/bin/quenda_caller"
out=$(cd "$WORK/linux-run" && "$P/bin/quenda_caller") || { echo "$out"; fail "the C caller failed (Linux)"; }
grep -q '^ReqTran: 0, Return 0000' <<<"$out" || { echo "$out"; fail "the C caller's deposit was not answered 0000"; }
stop_service
unset WINDIR
echo "package test: Linux package: reqtran and the C caller ran against the packaged stand-in"

# ---- win32 zip ------------------------------------------------------------------------------
echo "== package test: $(basename "$win_pkg")"
[ -f "$win_pkg" ] || fail "$win_pkg is missing"
W=$(unpack "$win_pkg" "$WORK/win")
cp "$W/standins/3DES.dll" "$W/bin/"
for f in libQuenda.dll.a Quenda.lib Quenda.def libOzmic.dll.a Ozmic.lib Ozmic.def; do
  [ -f "$W/lib/$f" ] || fail "the win32 package lacks lib/$f"
done
caller="$W/docs/examples/quenda_caller.c"
i686-w64-mingw32-gcc -std=c11 -Wall -Wextra -Werror -static-libgcc -I "$W/include" "$caller" \
  "$W/lib/libQuenda.dll.a" -o "$W/bin/caller-mingw.exe"
# MSVC-style: no C runtime, kernel32 through an import library made from a .def.
printf 'LIBRARY kernel32.dll\nEXPORTS\nExitProcess@4\nGetStdHandle@4\nWriteFile@20\n' >"$WORK/kernel32.def"
llvm-dlltool -m i386 -k -d "$WORK/kernel32.def" -l "$WORK/kernel32.lib"
clang --target=i686-pc-windows-msvc -ffreestanding -fno-builtin -fno-stack-protector -O1 \
  -Wall -Wextra -Werror -DCALLER_FREESTANDING -I "$W/include" -c "$caller" -o "$WORK/caller-msvc.obj"
lld-link /nologo /nodefaultlib /entry:caller_entry /subsystem:console /machine:x86 \
  /out:"$W/bin/caller-msvc.exe" "$WORK/caller-msvc.obj" "$W/lib/Quenda.lib" "$WORK/kernel32.lib"
for exe in caller-mingw.exe caller-msvc.exe; do
  imports=$(i686-w64-mingw32-objdump -p "$W/bin/$exe")
  grep -q 'DLL Name: Quenda.dll' <<<"$imports" || fail "$exe does not import Quenda.dll"
done
if why=$(win32_runs "$WORK/win"); then
  export WINEPREFIX=$WORK/win/wineprefix
  # The programs see Z:\ for /; the stand-in finds Ozmic.dll and 3DES.dll through WINEPATH.
  winpath() { printf 'Z:%s' "${1//\//\\}"; }
  SVC=$WORK/win-service TERM_DIR=$WORK/win-terminal
  mkdir -p "$SVC/photos" "$TERM_DIR/UpFiles" "$TERM_DIR/DownFiles" "$WORK/win-run"
  WINEPATH=$(winpath "$W/bin") start_service "$(winpath "$SVC/photos")" "$ROOT/cmake/wine-run.sh" "$W/standins/zennor-standin.exe"
  write_ini "$WINEPREFIX/drive_c/windows/Zennor.ini" "$(winpath "$TERM_DIR")\\"
  RUN="$ROOT/cmake/wine-run.sh"
  (cd "$WORK/win-run" && transactions "$W/bin/reqtran.exe")
  for exe in caller-mingw.exe caller-msvc.exe; do
    out=$(cd "$WORK/win-run" && "$RUN" "$W/bin/$exe" 2>&1 | tr -d '\r') || { echo "$out"; fail "$exe failed"; }
    grep -q '^ReqTran: 0, Return 0000' <<<"$out" || { echo "$out"; fail "$exe: the deposit was not answered 0000"; }
  done
  stop_service
  echo "package test: win32 package: reqtran.exe and both callers ran under Wine against the packaged stand-in"
  echo "package test: both packages passed"
else
  echo "package test: win32 package built and its caller linked both ways (MinGW, lld-link), not run: this machine cannot execute 32-bit code ($why)"
  echo "package test: Linux package passed; win32 package built and linked, not run: this machine cannot execute 32-bit code"
fi
