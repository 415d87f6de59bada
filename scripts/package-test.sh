#!/usr/bin/env bash
# The release packages as a site and an application developer receive them: builds them
# (scripts/release.sh --demo-keys; PACKAGE_REUSE=1 takes what dist/ holds), unpacks each into
# an empty folder and uses nothing else of the tree.
#   Both: SHA256SUMS holds and lists every file and link; folders and programs are 0755 and
#     every other file 0644 as the archive holds them; no file but the binaries holds key
#     material; the package's documents speak only of what the package holds; its Zennor.ini
#     is adapted and used; the example caller is built with the lines of docs/integration.md
#     as written, in the package's folder, and prints exactly what the guide shows.
#   Linux tarball: every library and program searches its own folder alone ($ORIGIN);
#     every program answers --version and --help as unpacked but tolvix, which does not
#     start without a reader library beside it until the deployment guide's line copies the
#     stand-ins into bin/ (then --version names the stand-in, which announces itself); the
#     packaged stand-in service runs from standins/ as it is, announcing its cipher library,
#     and refuses a missing folder; reqtran, in a folder holding only the files the
#     deployment guide lists for a terminal, chains a sign-on, a 1010, a photo up and down;
#     the guide's line reads the ReqErr.log that made; the headers compile as C11 and C++11,
#     the minimum the guide states; the caller (gcc) runs, also against a stand-in told to
#     answer the deposit "4400" twice, where it sends its kept request (the stand-in sees
#     three deposits with one journal number); the stand-in's own return codes are the
#     deployment guide's.
#   win32 zip: the caller linked with MinGW and MSVC-style (clang, lld-link, no C runtime).
#     Then, under 32-bit Wine in one fresh prefix, against the Linux stand-in: reqtran.exe
#     chaining the same transactions, and both callers; and the package's Ozmic.dll with the
#     site's cipher and reader libraries built __stdcall as well as __cdecl (the test build's
#     callconv_probe and its __stdcall stand-ins, built here in build/win32 when missing:
#     tests/callconv); and zennor-standin.exe --version as unpacked, with no PATH set (it
#     loads its own copy of Ozmic). Wine runs natively where the machine
#     executes IA-32 code (a tiny i686 program runs under it, as scripts/lib.sh's win32_runs
#     tries), else through QEMU's user-mode emulator (scripts/i386-emulated.sh: a
#     binfmt_misc of the run's own; about a minute per program start, two for the prefix).
#     PACKAGE_WIN32_WAY=emulator takes the emulated way on any machine. This part is
#     bounded to WIN32_MINUTES (20); its last line says which way it ran and the time of
#     each part, or why it did not run.
# The programs run natively keep their named objects (journal counter, locks) in a runtime
# folder of this run's own, so nothing else on the machine shares them.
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
RUNTIME=$(mktemp -d "${TMPDIR:-/tmp}/cc-package-runtime.XXXXXX")
chmod 700 "$RUNTIME"
SERVICE_PID=""
EMULATOR_REGISTERED=0
cleanup() {
  stop_process "$SERVICE_PID"
  [ ! -d "$WORK/wine/wineprefix" ] || wine_prefix_stop "$WORK/wine"
  [ ! -d "$WORK/wine-check/wineprefix" ] || wine_prefix_stop "$WORK/wine-check"
  [ "$EMULATOR_REGISTERED" -eq 0 ] || i386_emulator_unregister
  rm -rf "$WORK" "$RUNTIME"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

unpack() { # archive folder: unpacks into an empty folder, prints the package's top folder
  mkdir -p "$2"
  case $1 in
    *.zip) unzip -q "$1" -d "$2" ;;
    *) tar -C "$2" -xzf "$1" ;;
  esac
  local top listed held
  top=$(find "$2" -mindepth 1 -maxdepth 1)
  [ "$(wc -l <<<"$top")" -eq 1 ] && [ -d "$top" ] || fail "$1 does not hold one top folder"
  (cd "$top" && sha256sum --quiet -c SHA256SUMS) || fail "$1: SHA256SUMS do not hold"
  listed=$(sed 's/^[0-9a-f]*  //' "$top/SHA256SUMS")
  held=$(cd "$top" && find . \( -type f -o -type l \) ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
  [ "$listed" = "$held" ] || fail "$1: SHA256SUMS does not list exactly the files and links it holds"
  for d in bin bin/older include lib standins docs; do [ -d "$top/$d" ] || fail "$1 lacks $d/"; done
  for f in README.md Zennor.ini DEMONSTRATION-KEYS.txt standins/README-STANDINS.txt docs/integration.md \
           docs/deployment.md docs/codes.md docs/examples/quenda_caller.c include/quenda.h include/str8583.h; do
    [ -f "$top/$f" ] || fail "$1 lacks $f"
  done
  check_modes "$1" "$top"
  check_no_key_material "$top"
  check_documents "$top"
  check_after_installing "$top"
  echo "$top"
}

# The deployment guide's "after installing" is the terminal's check and how to read its
# lines, and its threat model says what a key fingerprint gives away.
check_after_installing() { # package
  local section word
  section=$(awk '/^## After installing/ { on = 1 } on && /^## / && !/^## After installing/ { exit } on' \
              "$1/docs/deployment.md")
  [ -n "$section" ] || fail "docs/deployment.md has no section \"After installing\""
  for word in 'reqtran --check' '^ok ' '^warning ' '^fails ' '^result ' 'exit status'; do
    grep -qE -- "$word" <<<"$section" || fail "docs/deployment.md, \"After installing\", lacks '$word'"
  done
  grep -q 'Fingerprints of short settings can be searched' "$1/docs/deployment.md" ||
    fail "docs/deployment.md's threat model does not say what a key fingerprint gives away"
}

# Folders and programs 0755, every other file 0644, as the archive holds them (a root that
# unpacks keeps them; anyone else's umask may take from them): what is installed can be
# read and run by every account. Programs: ELF files with an interpreter, and .exe files.
check_modes() { # archive package
  local mode name path want bad=""
  while read -r mode name; do
    path=$(dirname "$2")/${name%/}
    case $mode in
      l*) continue ;;
      d*) want=drwxr-xr-x ;;
      *) want=-rw-r--r--
         case $name in *.exe) want=-rwxr-xr-x ;; esac
         readelf -l "$path" 2>/dev/null | grep -q 'program interpreter' && want=-rwxr-xr-x ;;
    esac
    [ "$mode" = "$want" ] || bad="$bad ${name#*/} ($mode, not $want)"
  done < <(case $1 in
             *.zip) unzip -Z "$1" | awk '/^[-dl][-r][-w][-xsS][-r][-w][-xsS][-r][-w][-xtT] / { print $1, $NF }' ;;
             *) tar -tvzf "$1" | awk '{ print $1, $6 }' ;;
           esac)
  [ -z "$bad" ] || fail "$(basename "$1"): modes other than 0755 for folders and programs and 0644 for the rest:$bad"
}

# No key material outside the binaries: no file of the settings (a build cache, the
# generated header, a keys file), and no value of the settings (the demonstration defaults of
# cmake/keymaterial.cmake here) of 8 characters or more in any other file.
check_no_key_material() { # package
  local f value hits=""
  f=$(cd "$1" && find . -type f \( -name CMakeCache.txt -o -name 'keymaterial*' -o -name '*.keys' \))
  [ -z "$f" ] || fail "$(basename "$1") holds key settings: $f"
  while IFS= read -r value; do
    [ "${#value}" -ge 8 ] || continue
    while IFS= read -r -d '' f; do
      case $(head -c 4 "$f" | od -An -c | tr -d ' ') in '177ELF' | MZ*) continue ;; esac
      grep -qF -- "$value" "$f" && hits="$hits ${f#"$1"/}"
    done < <(find "$1" -type f -print0)
  done < <(sed -n 's/^cc_key_setting([A-Z0-9_]* *"\([^"]*\)".*/\1/p' "$ROOT/cmake/keymaterial.cmake")
  [ -z "$hits" ] || fail "$(basename "$1"): a key value stands in:$hits"
}

# The package's documents are its own: no script, folder, tool or document of the source
# tree (its README included), and every relative link leads to a file of the package.
SOURCE_TREE_WORDS="scripts/|docs/docs|build/|cmake/|tests/|codetable|README's|sources' README"
check_documents() { # package
  local doc target bad
  bad=$(cd "$1" && grep -nE "$SOURCE_TREE_WORDS" README.md DEMONSTRATION-KEYS.txt docs/*.md \
          standins/README-STANDINS.txt Zennor.ini docs/examples/quenda_caller.c include/*.h || true)
  [ -z "$bad" ] || fail "$(basename "$1"): a document speaks of the source tree: $bad"
  for doc in "$1"/README.md "$1"/docs/*.md; do
    for target in $(grep -oE '\]\([^)#]+' "$doc" | sed 's/^](//' | grep -vE '^[a-z]+:' || true); do
      [ -e "$(dirname "$doc")/$target" ] || fail "${doc#"$1"/} links to $target, which the package lacks"
    done
  done
}

# The commands of the docs/integration.md block whose first line is "# <title>...".
guide_lines() { # package title
  awk -v title="# $2" '
    /^```sh$/ { fence = 1; first = 1; next }
    /^```/    { if (found) exit; fence = 0; next }
    fence && first { first = 0; if (index($0, title) == 1) found = 1; next }
    found { print }' "$1/docs/integration.md"
}

# Runs the guide's lines as written in the package's folder: any failure or compiler output
# fails.
build_as_guided() { # package title
  local lines out
  lines=$(guide_lines "$1" "$2")
  [ -n "$lines" ] || fail "docs/integration.md has no build lines \"# $2\""
  out=$(cd "$1" && bash -euo pipefail -c "$lines" 2>&1) || { echo "$out"; fail "the guide's lines \"$2\" failed"; }
  [ -z "$out" ] || { echo "$out"; fail "the guide's lines \"$2\" printed warnings"; }
}

# The work date is the one the guide's example output shows; the control file lets the
# callers meet the stand-in as if started afresh (caller_runs).
start_service() { # command...: the stand-in service on 127.0.0.1; sets PORT from its first line
  mkdir -p "$WORK/service/photos"
  "$@" --port 0 --photos "$WORK/service/photos" --settle-date 20261215 --control "$WORK/service/control" \
    >"$WORK/service/stdout.txt" 2>"$WORK/service/stderr.txt" &
  SERVICE_PID=$!
  PORT=""
  for _ in $(seq 1 300); do
    PORT=$(head -n 1 "$WORK/service/stdout.txt" 2>/dev/null | tr -d '\r' || true)
    [ -n "$PORT" ] && return 0
    kill -0 "$SERVICE_PID" 2>/dev/null ||
      { cat "$WORK/service/stdout.txt" "$WORK/service/stderr.txt"; fail "the stand-in service ended"; }
    sleep 0.2
  done
  fail "the stand-in service printed no port"
}

# The package's example Zennor.ini pointed at the stand-in, its photo folder path checked
# for the platform's form first.
adapt_ini() { # example target service-path path-form-regex
  grep -qE "^SERVICEPATH=$4" "$1" || fail "the example Zennor.ini's SERVICEPATH is not a path of its platform"
  sed -e "s/^IP=.*/IP=127.0.0.1/" -e "s/^PORT=.*/PORT=$PORT/" -e "s|^SERVICEPATH=.*|SERVICEPATH=${3//\\/\\\\}|" \
    "$1" >"$2"
  grep -q "^PORT=$PORT" "$2" || fail "the example Zennor.ini has no PORT"
}

# One program start, one terminal process: a sign-on, a deposit, a photo up and the same
# photo down (reqtran's --then), then the work date. RUN starts a program of the package.
transactions() { # reqtran terminal-folder photo-name
  local up=$2/UpFiles/$3 out
  mkdir -p "$2/UpFiles" "$2/DownFiles" "$WORK/run"
  head -c 5000 /dev/urandom >"$up"
  cp "$up" "$WORK/$3.sent"
  out=$(cd "$WORK/run" && $RUN "$1" --workdate TrCd=1010 TranAmt=2500 CompCode=0001 Oper=0007 \
          --then TrCd=1810 PhotoYesNo=1 PhotoFile="$3" CompCode=0001 Oper=0007 \
          --then TrCd=4501 PhotoFile="$3" 2>&1 | tr -d '\r') || { echo "$out"; fail "reqtran failed"; }
  [ "$(grep -c '^ReqTran result 0: answered, Return 0000' <<<"$out")" -eq 3 ] ||
    { echo "$out"; fail "not every transaction was answered 0000"; }
  grep -q '^workdate [0-9]\{8\}$' <<<"$out" || { echo "$out"; fail "no work date"; }
  [ ! -e "$up" ] || fail "the uploaded photo stayed in UpFiles"
  cmp -s "$WORK/$3.sent" "$2/DownFiles/$3" || fail "the downloaded photo differs from the one sent"
}

# The package's Ozmic.dll beside a __stdcall 3DES.dll, and again beside the package's __cdecl
# stand-in, with both reader libraries: the probe calls every entry of both conventions and
# checks the answers, and Ozmic's password text through each 3DES (tests/callconv). One
# program start.
callconv_runs() { # package
  local dir=$WORK/callconv out
  mkdir -p "$dir/cdecl"
  cp "$ROOT/build/win32/bin/stdcall/callconv_probe.exe" "$ROOT/build/win32/bin/stdcall/3DES.dll" \
    "$ROOT/build/win32/bin/stdcall/rf_carddll.dll" "$1/bin/Ozmic.dll" "$dir/"
  cp "$1/bin/Ozmic.dll" "$1/standins/3DES.dll" "$1/standins/rf_carddll.dll" "$dir/cdecl/"
  out=$(cd "$dir" && $RUN "$dir/callconv_probe.exe" "$(winpath "$dir/cdecl")" 2>"$dir/stderr.txt" | tr -d '\r') ||
    { echo "$out"; cat "$dir/stderr.txt"; fail "callconv_probe.exe: the libraries of either calling convention were not called alike"; }
  grep -q '^calling conventions: every check held' <<<"$out" || { echo "$out"; fail "callconv_probe.exe said otherwise"; }
}

# What docs/integration.md shows the example printing: the lines after its command, the one
# run against a stand-in as it starts, or the one whose command line names a control line.
guide_output() { # package [control-line]
  awk -v control="$2" '
    $0 == "$ ./bin/quenda_caller" && control == "" { found = 1; next }
    control != "" && index($0, "$ ./bin/quenda_caller") == 1 && index($0, "# " control) > 0 { found = 1; next }
    found && /^```/ { exit }
    found { print }' "$1/docs/integration.md"
}

# The control lines the guide shows the example run with ("$ ./bin/quenda_caller  # LINE").
guide_controls() { # package
  sed -n 's/^\$ \.\/bin\/quenda_caller  *# //p' "$1/docs/integration.md"
}

# The example's whole output must be what the guide shows. The guide shows a run against a
# stand-in started afresh with that work date, whose journal base is 1000, so the number
# the example draws is 1001; the stand-in here has served other sign-ons since it started,
# and its base is put back first. Exact lines, not a pattern: a wrong date, or a number not
# the caller's own sign-on's base plus one, shows.
caller_runs() { # program package [control-line]
  local out expected
  expected=$(guide_output "$2" "${3:-}")
  [ -n "$expected" ] || fail "docs/integration.md shows no output of the example${3:+ run with \"$3\"}"
  { printf 'set journal=1000\n'; [ -z "${3:-}" ] || printf '%s\n' "$3"; } >"$WORK/service/control"  # read at the caller's first connection
  # Standard output only: standard error is where Wine and the emulator speak.
  out=$(cd "$WORK/run" && $RUN "$1" 2>"$WORK/run/caller-stderr.txt" | tr -d '\r') ||
    { echo "$out"; cat "$WORK/run/caller-stderr.txt"; fail "$(basename "$1") failed"; }
  [ "$out" = "$expected" ] || {
    diff <(echo "$expected") <(echo "$out") || true
    cat "$WORK/run/caller-stderr.txt"
    fail "$(basename "$1") printed other than docs/integration.md shows (above: < the guide, > the program)"
  }
}

# Every library and program of the Linux package looks for what it loads in its own folder
# alone: none finds a stand-in of standins/ (or anything else of the package) by itself.
check_search_paths() { # package
  local f rp bad=""
  while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    rp=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    case $rp in '' | '$ORIGIN') ;; *) bad="$bad ${f#"$1"/} ($rp)" ;; esac
  done < <(find "$1" -type f -print0)
  [ -z "$bad" ] || fail "library search paths other than the file's own folder:$bad"
}

# tolvix needs its reader library beside it and takes no stand-in by itself; the deployment
# guide's line puts the stand-ins where the site's own libraries go, and then the stand-in
# reader library says what it is when loaded, and tolvix --version names it.
standins_as_guided() { # package
  local out line
  if out=$("$1/bin/tolvix" --version 2>&1); then fail "bin/tolvix started without a reader library beside it: $out"; fi
  grep -q 'librf_carddll.so' <<<"$out" || fail "bin/tolvix without a reader library did not name it: $out"
  line=$(grep -m 1 '^cp standins/' "$1/docs/deployment.md" || true)
  [ -n "$line" ] || fail "docs/deployment.md has no line that copies the stand-ins into bin/"
  (cd "$1" && bash -euo pipefail -c "$line") || fail "the deployment guide's line failed: $line"
  out=$("$1/bin/tolvix" --version 2>"$WORK/tolvix-stderr.txt") || fail "bin/tolvix --version failed: $out"
  grep -q "^tolvix $version " <<<"$out" || fail "bin/tolvix --version: $out"
  grep -q '^reader library: stand-in of the card reader library, replaying RF_CARD_SCRIPT: not for a site$' <<<"$out" ||
    fail "bin/tolvix --version does not name the stand-in reader library: $out"
  grep -q '^stand-in of the card reader library, replaying RF_CARD_SCRIPT: not for a site (.*/bin/librf_carddll.so)$' "$WORK/tolvix-stderr.txt" ||
    fail "the stand-in reader library did not say what it is: $(cat "$WORK/tolvix-stderr.txt")"
  out=$("$1/bin/tolvix" --help 2>&1) || fail "bin/tolvix --help failed: $out"
  grep -q "^usage: tolvix" <<<"$out" || fail "bin/tolvix --help printed no usage"
}

# The stand-in service, run from standins/ as unpacked, loads the copy of Ozmic beside it and
# the stand-in cipher library there, which says so; a folder its options name must exist.
service_as_unpacked() { # package
  local out status=0
  out=$("$1/standins/zennor-standin" --port 0 --photos "$WORK/no-such-folder" 2>&1) || status=$?
  [ "$status" -eq 2 ] && grep -q -- "--photos $WORK/no-such-folder: no such folder" <<<"$out" ||
    fail "zennor-standin started with a missing photo folder (status $status): $out"
  grep -q '^stand-in of the cipher library 3DES, for testing: not for a site (.*/standins/lib3DES.so)$' "$WORK/service/stderr.txt" ||
    fail "the stand-in service's cipher library did not say what it is: $(cat "$WORK/service/stderr.txt")"
}

# The deployment guide's one line that reads ReqErr.log on Linux, run where reqtran wrote it.
log_as_guided() { # package folder-with-the-log
  local line out
  line=$(awk '/read it in a UTF-8 terminal/ { found = 1 } found && /^iconv / { print; exit }' "$1/docs/deployment.md")
  [ -n "$line" ] || fail "docs/deployment.md gives no line that reads ReqErr.log"
  out=$(cd "$2" && bash -euo pipefail -c "$line") || fail "the guide's line that reads ReqErr.log failed: $line"
  grep -qF '该交易占用时间' <<<"$out" || fail "the guide's line did not show ReqErr.log's text: $out"
  [[ $out != *$'\r'* ]] || fail "the guide's line left carriage returns in ReqErr.log's text"
}

# The headers compile at the language minimum the integration guide states.
headers_as_stated() { # package
  grep -q 'need C11 or C++11 at least' "$1/docs/integration.md" || fail "docs/integration.md states no language minimum"
  printf '#include "quenda.h"\n#include "ozmic.h"\n#include "str8583.h"\nint main(void) { return 0; }\n' >"$WORK/headers.c"
  cc -std=c11 -pedantic-errors -Wall -Wextra -Werror -I "$1/include" -fsyntax-only "$WORK/headers.c" ||
    fail "the headers do not compile as C11"
  c++ -std=c++11 -pedantic-errors -Wall -Wextra -Werror -I "$1/include" -fsyntax-only -x c++ "$WORK/headers.c" ||
    fail "the headers do not compile as C++11"
}

# After the guide's run with "answer-4400 count=2": the stand-in saw three deposits, the
# example's own second one among them, each with the one journal number: the example sent
# its kept request, never the record ReqTran had written the answer "4400" over.
kept_request_sent() { # log-lines-before
  local lines=""
  for _ in $(seq 1 50); do
    lines=$(tail -n +"$(($1 + 1))" "$WORK/service/stdout.txt" | grep '^exchange=' | grep -v 'trcd=3700' || true)
    [ "$(grep -c . <<<"$lines")" -ge 3 ] && break
    sleep 0.1
  done
  [ "$(grep -c 'trcd=1010 .*req.NewFromJournal=1001 ' <<<"$lines")" -eq 3 ] && [ "$(grep -c . <<<"$lines")" -eq 3 ] ||
    fail "the example did not send its kept request again: the stand-in saw: $lines"
}

# The return codes zennor-standin --help lists as its own are the deployment guide's, named
# there as the stand-in's.
standin_codes_documented() { # package
  local codes code
  codes=$("$1/standins/zennor-standin" --help 2>/dev/null |
            awk '/^Return codes this stand-in sends/ { f = 1; next } f && /^  [0-9][0-9][0-9][0-9]  / { print $1 }')
  [ -n "$codes" ] || fail "zennor-standin --help lists no return codes of its own"
  for code in $codes; do
    case $code in 0000 | 4400) continue ;; esac
    grep -q "\"$code\" (" "$1/docs/deployment.md" || fail "docs/deployment.md does not name the stand-in's code $code"
    grep -q "\"$code\"" "$1/docs/integration.md" || fail "docs/integration.md does not name the stand-in's code $code"
  done
}

export CC_CLOCK_MODE=record CC_CLOCK_RECORD_FILE=$WORK/clock.txt XDG_RUNTIME_DIR=$RUNTIME

# ---- Linux tarball, natively ----------------------------------------------------------------
echo "== package test: $(basename "$linux_pkg")"
[ -f "$linux_pkg" ] || fail "$linux_pkg is missing"
P=$(unpack "$linux_pkg" "$WORK/linux")
check_search_paths "$P"
for tool in bin/reqtran bin/frameinspect standins/zennor-standin; do
  name=$(basename "$tool")
  out=$("$P/$tool" --version 2>&1) || { echo "$out"; fail "$tool --version failed"; }
  grep -q "^$name $version (.*), demo keys$" <<<"$out" || fail "$tool --version: $out (not \"demo keys\")"
  out=$("$P/$tool" --help 2>&1) || { echo "$out"; fail "$tool --help failed"; }
  grep -q "^usage: $name" <<<"$out" || fail "$tool --help printed no usage"
done
standins_as_guided "$P"
start_service "$P/standins/zennor-standin"
service_as_unpacked "$P"
standin_codes_documented "$P"
mkdir -p "$WORK/linux-windows"
adapt_ini "$P/Zennor.ini" "$WORK/linux-windows/Zennor.ini" "$WORK/linux-terminal/" '/'
RUN="env WINDIR=$WORK/linux-windows timeout 120"
# A terminal holds what the deployment guide lists, as files: nothing else of the package.
mkdir -p "$WORK/linux-terminal"
cp -L "$P/bin/libQuenda.so.1" "$P/bin/libOzmic.so.1" "$P/standins/lib3DES.so" "$P/bin/reqtran" "$WORK/linux-terminal/"
transactions "$WORK/linux-terminal/reqtran" "$WORK/linux-terminal" linux.jpg
# The terminal checked as the guide says after installing: it can work; its key material is
# the stand-in service's (the fingerprints it printed when it started) and it says that
# these are the demonstration keys.
out=$(cd "$WORK/run" && $RUN "$WORK/linux-terminal/reqtran" --check 2>&1) ||
  { echo "$out"; fail "reqtran --check: the terminal cannot work"; }
service_prints=$(sed -n 's/^key material: .*on a terminal): //p' "$WORK/service/stdout.txt" | head -n 1 | tr -d '\r')
[ -n "$service_prints" ] || fail "the stand-in service printed no fingerprints"
grep -qF "): $service_prints" <<<"$(grep '^ok       keys      fingerprints' <<<"$out")" ||
  { echo "$out"; fail "reqtran --check: the terminal's fingerprints are not the service's ($service_prints)"; }
for line in '^warning  keys      demo keys' '^ok       service   sign-on answered Return 0000' '^result   the terminal can work'; do
  grep -q "$line" <<<"$out" || { echo "$out"; fail "reqtran --check: no line '$line'"; }
done
log_as_guided "$P" "$WORK/run"
headers_as_stated "$P"
build_as_guided "$P" "Linux, gcc"
caller_runs "$P/bin/quenda_caller" "$P"
controls=$(guide_controls "$P")
[ -n "$controls" ] || fail "docs/integration.md shows no run of the example against a misbehaving stand-in"
while IFS= read -r control; do
  before=$(wc -l <"$WORK/service/stdout.txt")
  caller_runs "$P/bin/quenda_caller" "$P" "$control"
  case $control in answer-4400*) kept_request_sent "$before" ;; esac
done <<<"$controls"
echo "package test: Linux package: its programs answer as unpacked and find the stand-ins only where the guide puts them; reqtran in a terminal folder and the guide's caller (also after \"4400\") ran against the packaged stand-in"

# ---- win32 zip ------------------------------------------------------------------------------
echo "== package test: $(basename "$win_pkg")"
[ -f "$win_pkg" ] || fail "$win_pkg is missing"
W=$(unpack "$win_pkg" "$WORK/win")
for f in libQuenda.dll.a Quenda.lib Quenda.def libOzmic.dll.a Ozmic.lib Ozmic.def; do
  [ -f "$W/lib/$f" ] || fail "the win32 package lacks lib/$f"
done
# Every Windows binary's version resource (UTF-16 texts) says it carries the demonstration keys.
for f in $(cd "$W" && find bin standins \( -name '*.dll' -o -name '*.exe' \) | sort); do
  strings -el "$W/$f" | grep -q ', demo keys$' || fail "$f: its version resource does not say \"demo keys\""
done
build_as_guided "$W" "Windows, MinGW"
build_as_guided "$W" "Windows, MSVC-style"
# The program that calls outside libraries of both conventions, and the __stdcall stand-ins
# it lies beside: test code, so from the i686 test build (test.sh has built it by now).
build_preset win32 "callconv_probe" >"$WORK/callconv-build.log" 2>&1 ||
  { tail -n 30 "$WORK/callconv-build.log"; fail "the win32 test build's callconv_probe did not build"; }
callers=("$W/bin/quenda_caller.exe" "$W/bin/quenda_caller_msvc.exe")
for exe in "${callers[@]}"; do
  imports=$(i686-w64-mingw32-objdump -p "$exe")
  grep -q 'DLL Name: Quenda.dll' <<<"$imports" || fail "$(basename "$exe") does not import Quenda.dll"
done

# How Wine runs here: WAY, or WHY not. PACKAGE_WIN32_WAY=emulator takes the emulated way
# even where the machine executes IA-32 itself, so the path that CI takes on machines that
# cannot is run wherever a developer works; =native fails unless it runs natively.
#   natively: a tiny i686 program ran under Wine in a prefix of its own (win32_runs).
#   through the emulator: an entry someone else registered is used as it is; else the
#     emulator goes into a binfmt_misc of the run's own (scripts/i386-emulated.sh, nothing
#     to undo), else into the kernel's, as root, removed at the end.
# The run's prefix is made only once the way is known, and under it: a prefix made while
# 32-bit code cannot run has an empty syswow64, and every 32-bit program fails in it ("could
# not load kernel32.dll"). Natively, the check's own prefix serves the run.
WAY="" WHY="" EMULATE=""
want=${PACKAGE_WIN32_WAY:-auto}
case $want in auto|native|emulator) ;; *) fail "PACKAGE_WIN32_WAY is auto, native or emulator, not '$want'" ;; esac
start=$SECONDS
private_emulator() { # sets WAY and EMULATE for a binfmt_misc of this run's own; else private_why
  if private_why=$("$ROOT/scripts/i386-emulated.sh" --check 2>&1); then
    EMULATE="$ROOT/scripts/i386-emulated.sh"
    WAY="through the emulator qemu-i386 (a binfmt_misc of this run's own)"
    return 0
  fi
  private_why=${private_why#i386-emulated: }
  return 1
}
if [ ! -x "$WINE32" ]; then
  WHY="32-bit Wine (wine32:i386) is not installed"
elif [ "$want" = emulator ]; then
  private_emulator ||
    fail "PACKAGE_WIN32_WAY=emulator, and the emulator cannot be given a binfmt_misc of its own: $private_why"
elif [ "$want" != native ] && emu=$(i386_emulator); then
  WAY="through the emulator $(basename "$emu" -static) (registered on this machine)"
elif native_why=$(win32_runs "$WORK/wine-check" 2>/dev/null); then
  WAY=natively
elif [ "$want" = native ]; then
  fail "PACKAGE_WIN32_WAY=native, and this machine cannot execute 32-bit code ($native_why)"
elif private_emulator; then
  :
elif why=$(i386_emulator_register); then
  EMULATOR_REGISTERED=1
  WAY="through the emulator $(basename "$I386_EMULATOR" -static) (registered in the kernel's binfmt_misc for this run)"
else
  WHY="this machine cannot execute 32-bit code ($native_why), and neither a binfmt_misc of its own ($private_why) nor the kernel's ($why) takes the emulator"
fi
# The check's server goes now; its prefix serves the run only when it ran natively.
[ ! -d "$WORK/wine-check/wineprefix" ] || wine_prefix_stop "$WORK/wine-check"
WINE_DIR=$WORK/wine
[ "$WAY" != natively ] || WINE_DIR=$WORK/wine-check
if [ -n "$WAY" ] && [ "$WAY" != natively ] && [ -z "$WHY" ]; then
  $EMULATE "$WINE32" --version >/dev/null 2>&1 || WHY="32-bit Wine does not start $WAY"
fi

if [ -z "$WHY" ]; then
  DEADLINE=$((start + ${WIN32_MINUTES:-20} * 60))
  bound() { # seconds: that, or what is left of the deadline
    local left=$((DEADLINE - SECONDS))
    [ "$left" -gt 0 ] || fail "the win32 run took more than ${WIN32_MINUTES:-20} minutes ($WAY)"
    echo $((left < $1 ? left : $1))
  }
  echo "package test: running the win32 package under Wine $WAY"
  decided=$((SECONDS - start))
  # One prefix for every program start (a fresh one costs minutes under the emulator).
  export WINEPREFIX=$WINE_DIR/wineprefix
  mkdir -p "$WINE_DIR"
  timeout "$(bound 900)" $EMULATE bash -c 'source "$1"; wine_prefix_init "$2" win32' _ "$ROOT/scripts/lib.sh" "$WINE_DIR" \
    >"$WORK/wine-prefix.log" 2>&1 || true
  [ -f "$WINEPREFIX/system.reg" ] || { cat "$WORK/wine-prefix.log"; fail "no Wine prefix was made ($WAY)"; }
  wine_prefix_has_win32 "$WINEPREFIX" ||
    { cat "$WORK/wine-prefix.log"; fail "the Wine prefix has no 32-bit system files ($WAY): 32-bit programs cannot load in it"; }
  prefix_time=$((SECONDS - start - decided))
  winpath() { printf 'Z:%s' "${1//\//\\}"; }
  cp "$W/standins/3DES.dll" "$W/bin/"  # where the site's own cipher library goes
  adapt_ini "$W/Zennor.ini" "$WINEPREFIX/drive_c/windows/Zennor.ini" "$(winpath "$WORK/win-terminal")\\" '[A-Z]:\\'
  run_wine() { timeout "$(bound 300)" $EMULATE "$ROOT/cmake/wine-run.sh" "$@"; }
  RUN=run_wine
  starts=()
  timed_start() { # what: runs the rest, noting the time it took
    local what=$1 t=$SECONDS
    shift
    "$@"
    starts+=("$what $((SECONDS - t))s")
  }
  # The stand-in service as unpacked, with no PATH set: Ozmic.dll beside it, and the
  # stand-in cipher library beside that, which says what it is.
  standin_exe_runs() {
    local out
    out=$(cd "$WORK/run" && unset WINEPATH && $RUN "$W/standins/zennor-standin.exe" --version \
            2>"$WORK/run/standin-stderr.txt" | tr -d '\r') || { cat "$WORK/run/standin-stderr.txt"; fail "zennor-standin.exe --version failed"; }
    grep -q "^zennor-standin $version " <<<"$out" && grep -q '^stand-in data service: not for a site' "$WORK/run/standin-stderr.txt" ||
      fail "zennor-standin.exe --version: $out $(cat "$WORK/run/standin-stderr.txt")"
    grep -q 'stand-in of the cipher library 3DES, for testing: not for a site (.*standins.3DES\.dll)' "$WORK/run/standin-stderr.txt" ||
      fail "zennor-standin.exe's cipher library did not say what it is: $(cat "$WORK/run/standin-stderr.txt")"
  }
  timed_start zennor-standin.exe standin_exe_runs
  timed_start reqtran.exe transactions "$W/bin/reqtran.exe" "$WORK/win-terminal" win.jpg
  for exe in "${callers[@]}"; do timed_start "$(basename "$exe")" caller_runs "$exe" "$W"; done
  timed_start callconv_probe.exe callconv_runs "$W"
  took=$((SECONDS - start))
  echo "package test: win32 package: zennor-standin.exe, reqtran.exe and both callers ran under Wine $WAY against the stand-in service, and Ozmic.dll and Tolvix's reading core called __stdcall and __cdecl libraries alike, in ${took}s (deciding how ${decided}s, the Wine prefix ${prefix_time}s, program starts: $(IFS=,; echo "${starts[*]}" | sed 's/,/, /g'))"
  echo "package test: both packages passed (win32 under Wine $WAY, ${took}s: deciding ${decided}s, prefix ${prefix_time}s, $(IFS=,; echo "${starts[*]}" | sed 's/,/, /g'))"
else
  echo "package test: win32 package built and its caller linked both ways (MinGW, lld-link), not run: $WHY"
  echo "package test: Linux package passed; win32 package built and linked, not run: $WHY"
fi
