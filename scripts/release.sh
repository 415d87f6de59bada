#!/usr/bin/env bash
# Builds the release packages, each in its own build folder (Release, no tests, no fault
# points), installs them stripped and writes
#   dist/campus-card-client-<version>-win32.zip
#   dist/campus-card-client-<version>-linux-x86_64.tar.gz
# after checking every binary: stripped, no test or fault-point code, nothing at load but
# system libraries (plus 3DES.dll for Ozmic), and no library search path but the file's own
# folder ($ORIGIN: the product never finds a stand-in by itself). Inside the packages every
# folder and program is 0755 and every other file 0644, so any account of a machine can read
# and run what is installed; no file but the binaries holds a key value (no keys file, build
# cache or generated header, and no value of 8 characters or more in a text file).
#
#   scripts/release.sh [--demo-keys] [--key-file FILE|-] [--check-keys]
#
# A release is for one site's key material: give every setting of cmake/keymaterial.cmake
# in FILE, or on standard input with --key-file -. Either holds NAME=VALUE lines (the value
# runs to the end of the line; blank lines and lines starting with # are skipped); FILE (and
# a file standard input is redirected from) must be the user's own and neither readable nor
# writable by anyone else, and its values stand on no command line. --keys FILE is the same
# as --key-file FILE. -DNAME=VALUE also gives a setting, but on the command line, where other
# users of the machine can see it (process list, shell history): it says so on standard
# error. A
# build with any setting that is the default in effect (as written, or in a spelling the
# code reads the same way) is refused, unless --demo-keys says that this is a
# demonstration package; its name and its docs then say so. --check-keys checks the
# settings (and FILE) and stops: status 0 when a release would go ahead, 3 when it is
# refused, 2 for a usage error. Both print the fingerprint of each setting and of all
# together (a check value made from each key, never the key: compare them with what
# zennor-standin and reqtran --check print). Key values never appear in the output, the logs,
# the file names or the docs; the build folders and the archives in dist/ are made readable
# by the user only (the binaries inside hold the key values).
#   RELEASE_PLATFORMS="linux win32"   which packages (default both)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The comment block at the top of this file, whatever its length.
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; }
demo=0
check_only=0
keys_file=""
settings=()
while [ $# -gt 0 ]; do
  case $1 in
    --demo-keys) demo=1 ;;
    --check-keys) check_only=1 ;;
    --keys|--key-file) [ $# -ge 2 ] || { echo "release: $1 needs a file, or - for standard input" >&2; exit 2; }
            keys_file=$2; shift ;;
    --keys=?*|--key-file=?*) keys_file=${1#*=} ;;
    -D?*=*) settings+=("$1") ;;
    -h|--help) usage; exit 0 ;;
    # The argument itself is not repeated: it may hold a key.
    *) echo "release: unknown argument (only --demo-keys, --key-file FILE|-, --check-keys and -DNAME=VALUE; see --help)" >&2
       exit 2 ;;
  esac
  shift
done

# The key settings, by name, as cmake/keymaterial.cmake lists them.
key_names=$(sed -n 's/^cc_key_setting(\([A-Z0-9_]*\) .*/\1/p' "$ROOT/cmake/keymaterial.cmake")

# Reads FILE ("-": standard input) into the environment as CC_KEY_<NAME>, where
# cmake/keymaterial.cmake takes the values from. The file is opened once and that open file
# is checked and read, so it cannot be swapped in between; standard input is checked the
# same way when it is a file, and taken as it comes from a pipe or a terminal. Messages name
# the file, a line number and a setting, never a value. Lines are read as bytes (LC_ALL=C):
# in a UTF-8 locale a byte that starts a character would take the newline after it, and the
# next line with it, into the line read.
read_keys_file() { # file
  local LC_ALL=C
  local f=$1 what="the keys file $1" fd owner mode line name n=0 seen=" "
  if [ "$f" = - ]; then
    f="standard input" what="the keys file on standard input"
    exec {fd}<&0
  elif [ ! -f "$f" ] || ! { exec {fd}<"$f"; } 2>/dev/null || [ ! -f "/proc/$$/fd/$fd" ]; then
    echo "release: $what is missing, unreadable or not a regular file" >&2; return 2
  fi
  if [ -f "/proc/$$/fd/$fd" ]; then
    read -r owner mode < <(stat -L -c '%u %a' "/proc/$$/fd/$fd")
    if [ "$owner" != "$(id -u)" ]; then
      echo "release: refused: $what belongs to another user" >&2; return 2
    fi
    if (( 8#$mode & 8#077 )); then
      echo "release: refused: others may read or write $what (mode $mode); chmod 600 it" >&2; return 2
    fi
  fi
  while IFS= read -r line <&"$fd" || [ -n "$line" ]; do
    n=$((n + 1))
    line=${line%$'\r'}
    case $line in ''|'#'*) continue ;; esac
    name=${line%%=*}
    # A name of the setting names' characters only: a name with another one never reaches
    # export, whose refusal would print the line, value and all.
    if [ "$name" = "$line" ] || [[ ! $name =~ ^[A-Z0-9_]+$ ]] || ! grep -qxF -- "$name" <<<"$key_names"; then
      echo "release: $f line $n: not NAME=VALUE with NAME a setting of cmake/keymaterial.cmake" >&2; return 2
    fi
    case $seen in *" $name "*) echo "release: $f line $n: $name is given twice" >&2; return 2 ;; esac
    local arg; for arg in "${settings[@]}"; do
      case $arg in "-D$name="*) echo "release: $name is given both in $f and as -D$name" >&2; return 2 ;; esac
    done
    seen="$seen$name "
    export "CC_KEY_$name=${line#*=}"
  done
  exec {fd}<&-
}

# The names of the settings that are the defaults in effect into $defaults, and the
# settings' fingerprints ("NAME XXXXXX" lines, then "all XXXXXX") into $fingerprints; fails on
# a value of the wrong form (the message names the setting, not the value). The fingerprints'
# program is built once into CC_KEYPRINT_DIR (default build/keyprint).
examine_keys() {
  local report prints status=0
  report=$(mktemp)
  prints=$(mktemp)
  cmake "${settings[@]}" -DCC_KEYS_FROM_ENV=ON -DCC_KEY_REPORT="$report" -DCC_KEY_PRINTS="$prints"     -DCC_KEYPRINT_DIR="${CC_KEYPRINT_DIR:-$ROOT/build/keyprint}" -P "$ROOT/cmake/keymaterial.cmake" >&2 || status=2
  if [ "$status" -eq 0 ]; then
    defaults=$(xargs <"$report")
    fingerprints=$(cat "$prints")
  fi
  rm -f "$report" "$prints"
  return $status
}

show_fingerprints() {
  echo "release: key fingerprints (they show no key; a terminal's reqtran --check and zennor-standin print theirs):"
  awk '{ printf "release:   %-24s %s\n", $1, $2 }' <<<"$fingerprints"
}

refuse_defaults() { # names
  echo "release: refused: these key settings are the defaults of cmake/keymaterial.cmake in effect (as written, or in a spelling the code reads the same way): $1." >&2
  echo "release: give the site's values in a keys file (--key-file FILE) or on standard input (--key-file -), or --demo-keys for a demonstration package." >&2
  return 3
}

# Key settings on the command line: every local user can read them while the release runs.
on_command_line=""
for arg in "${settings[@]}"; do
  name=${arg#-D}; name=${name%%=*}
  grep -qxF -- "$name" <<<"$key_names" && on_command_line="$on_command_line $name"
done
if [ -n "$on_command_line" ]; then
  echo "release: warning: -DNAME=VALUE puts key settings on the command line, where other users of this machine can see them (process list, shell history):$on_command_line; give them with --key-file FILE, or --key-file - on standard input" >&2
fi
# Only a keys file given here supplies values through the environment. It is read first, so
# that no program started here can read standard input before it.
for name in $key_names; do unset "CC_KEY_$name"; done
if [ -n "$keys_file" ]; then read_keys_file "$keys_file" || exit $?; fi
[ "$check_only" -eq 1 ] || "$ROOT/scripts/setup.sh" </dev/null
command -v cmake >/dev/null || { echo "release: cmake is needed (scripts/setup.sh installs it)" >&2; exit 2; }
defaults="" fingerprints=""
examine_keys || { echo "release: a key setting has a value of the wrong form" >&2; exit 2; }
[ "$check_only" -eq 0 ] || show_fingerprints
if [ -n "$defaults" ] && [ "$demo" -eq 0 ]; then refuse_defaults "$defaults" || exit $?; fi
if [ "$check_only" -eq 1 ]; then
  if [ -n "$defaults" ]; then
    echo "release: key settings: a demonstration package (defaults in effect: $defaults)"
  else
    echo "release: key settings: every one is the site's own"
  fi
  exit 0
fi
show_fingerprints

mkdir -p "$ROOT/build" "$ROOT/dist"
# The build folders hold the key values (cache, generated header, objects, binaries), and
# so do the packages: for the user's eyes only.
umask 077
platforms=${RELEASE_PLATFORMS:-linux win32}
version=""

# Libraries every machine has. Windows: what the system itself ships; Linux: the C and C++
# runtimes, and X11 for Tolvix's keystrokes.
win_system='^(kernel32|user32|gdi32|shell32|advapi32|ws2_32|msvcrt|comctl32|ole32|shlwapi)\.dll$'
elf_system='^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|libstdc\+\+\.so\.6|libgcc_s\.so\.1|ld-linux-x86-64\.so\.2|libX11\.so\.6|libXtst\.so\.6)$'
# What a file may need besides them, by its name in the package.
allowed_extra() { # file
  case $1 in
    bin/Ozmic.dll) echo 3DES.dll ;;
    bin/libOzmic.so.*) echo lib3DES.so ;;
    bin/tolvix) echo librf_carddll.so ;;
    standins/Ozmic.dll) echo 3DES.dll ;;
    standins/libOzmic.so.*) echo lib3DES.so ;;
    standins/zennor-standin.exe) echo Ozmic.dll ;;
    standins/zennor-standin) echo "libOzmic.so.${version%%.*}" ;;
  esac
}

configure() { # platform build-folder
  local toolchain=()
  [ "$1" = win32 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake")
  # --fresh: settings of an earlier run (site keys or defaults) never carry over. Warnings
  # stay warnings here (g++ -O3 warns falsely in libstdc++); the test builds make them errors.
  mkdir -p "$2" && chmod 700 "$2"
  cmake --fresh -S "$ROOT" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCC_BUILD_TESTS=OFF \
    -DCC_BUILD_BENCH=OFF -DCC_BUILD_FUZZ=OFF -DCC_KEYS_FROM_ENV=ON "${toolchain[@]}" "${settings[@]}" \
    >"$2.configure.log" 2>&1 || { cat "$2.configure.log"; return 1; }
}

# Binaries of a staged package, by their names in it.
binaries() { # stage
  (cd "$1" && find bin standins -type f ! -name '*.txt' | sort)
}

check_binary() { # platform stage file: prints what is wrong; status 1 then
  local plat=$1 f=$2/$3 rel=$3 deps dep bad=0 allowed syms runpath
  allowed=$(allowed_extra "$rel")
  if [ "$plat" = win32 ]; then
    # Whole outputs first: grep -q ending a pipe early would fail it under pipefail.
    syms=$(i686-w64-mingw32-nm "$f" 2>&1 || true)
    grep -q 'no symbols' <<<"$syms" || { echo "$rel: not stripped"; bad=1; }
    deps=$(i686-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p')
    for dep in $deps; do
      grep -qiE "$win_system" <<<"$dep" || [ "$dep" = "$allowed" ] ||
        { echo "$rel: needs $dep, which Windows does not have"; bad=1; }
    done
  else
    syms=$(readelf -S "$f")
    grep -q '\.symtab' <<<"$syms" && { echo "$rel: not stripped"; bad=1; }
    "$ROOT/scripts/check-runpath.sh" "$f" >/dev/null || { echo "$rel: its RUNPATH reaches the current directory"; bad=1; }
    runpath=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    # Its own folder alone: never another folder of the package, such as standins/.
    case $runpath in ''|'$ORIGIN') ;; *) echo "$rel: its library search path is '$runpath', not its own folder alone"; bad=1 ;; esac
    deps=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for dep in $deps; do
      grep -qE "$elf_system" <<<"$dep" || [ "$dep" = "$allowed" ] ||
        { echo "$rel: needs $dep, which the system does not have"; bad=1; }
    done
  fi
  return $bad
}

# Test and fault-point code is looked for in the unstripped build, where the names still are.
check_no_test_code() { # platform build-folder
  local nm=nm f hits bad=0
  [ "$1" = win32 ] && nm=i686-w64-mingw32-nm
  for f in $(find "$2/bin" -maxdepth 2 -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.so*' -o -perm -u+x \) ! -name '*.log'); do
    hits=$("$nm" -C "$f" 2>/dev/null | grep -E 'plat::faults::|testing::|CC_FAULT' | head -n 3 || true)
    [ -z "$hits" ] || { echo "${f#"$2"/}: test or fault-point code: $hits"; bad=1; }
  done
  return $bad
}

# Folders and programs 0755, every other file 0644: what is installed from a package can be
# read and run by every account of the machine, whoever unpacked it.
set_modes() { # platform stage
  local f
  find "$2" -type d -exec chmod 755 {} +
  find "$2" -type f -exec chmod 644 {} +
  while IFS= read -r -d '' f; do
    case $1 in
      win32) case $f in *.exe) chmod 755 "$f" ;; esac ;;
      *) readelf -l "$f" 2>/dev/null | grep -q 'program interpreter' && chmod 755 "$f" ;;
    esac
  done < <(find "$2" -type f -print0)
  return 0
}

# No key value outside the binaries: no file that holds the settings (a keys file, a build
# cache, the generated header) and no value of 8 characters or more in any other file. The
# values come from the build's own cache; only the settings' names are printed.
check_no_key_material() { # build-folder stage
  local f name value bad=0
  f=$(cd "$2" && find . -type f \( -name 'CMakeCache.txt' -o -name 'keymaterial*' -o -name '*.keys' \) | head -n 1)
  [ -z "$f" ] || { echo "release: ${f#./} holds key settings"; bad=1; }
  for name in $key_names; do
    value=$(sed -n "s/^$name:[A-Z]*=//p" "$1/CMakeCache.txt")
    [ "${#value}" -ge 8 ] || continue
    while IFS= read -r -d '' f; do
      [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && continue
      [ "$(head -c 2 "$f")" = MZ ] && continue
      if grep -qF -- "$value" "$f"; then echo "release: ${f#"$2"/} holds the value of $name"; bad=1; fi
    done < <(find "$2" -type f -print0)
  done
  return $bad
}

mark_demo() { # stage names
  local notice f
  notice="DEMONSTRATION PACKAGE: built with the publicly known default key material
(settings at their default: $2). Anyone who knows those defaults can read and forge
its traffic. Use it to try the system, never at a site: a site's packages are built
with key material of its own (docs/deployment.md, \"Key material\")."
  printf '%s\n' "$notice" >"$1/DEMONSTRATION-KEYS.txt"
  for f in "$1"/README.md "$1"/docs/*.md; do
    { printf '> %s\n\n' "$(tr '\n' ' ' <<<"$notice")"; cat "$f"; } >"$f.new" && mv "$f.new" "$f"
  done
}

package() { # platform
  local plat=$1 bdir="$ROOT/build/release-$1" defaults name stage suffix targets=() f bad=0
  echo "== release: $plat"
  configure "$plat" "$bdir"
  # What was configured, checked once more.
  defaults=$(tr -d '\n' <"$bdir/keymaterial-defaults.txt" | xargs)
  if [ -n "$defaults" ] && [ "$demo" -eq 0 ]; then refuse_defaults "$defaults" || return $?; fi
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bdir/CMakeCache.txt")
  case $plat in
    win32) suffix=win32; targets=(Tolvix cc_msvc_import_libs) ;;
    linux) suffix=linux-x86_64; targets=(tolvix) ;;
  esac
  name=campus-card-client-$version
  [ "$demo" -eq 1 ] && name=$name-demo
  name=$name-$suffix
  targets+=(Ozmic Ozmic_older Quenda des3 rf_carddll zennor-standin reqtran frameinspect)
  cmake --build "$bdir" -j "$JOBS" --target "${targets[@]}" >"$bdir.build.log" 2>&1 ||
    { tail -n 40 "$bdir.build.log"; return 1; }
  check_no_test_code "$plat" "$bdir" || bad=1

  stage="$bdir/stage/$name"
  rm -rf "$bdir/stage"
  cmake --install "$bdir" --prefix "$stage" --strip >"$bdir.install.log" 2>&1 ||
    { cat "$bdir.install.log"; return 1; }
  for f in $(binaries "$stage"); do
    [ -L "$stage/$f" ] && continue
    check_binary "$plat" "$stage" "$f" || bad=1
  done
  [ "$bad" -eq 0 ] || { echo "release: $plat: checks failed" >&2; return 1; }
  [ "$demo" -eq 1 ] && mark_demo "$stage" "${defaults:-none}"
  check_no_key_material "$bdir" "$stage" || { echo "release: $plat: key material in the package" >&2; return 1; }
  set_modes "$plat" "$stage"
  # Links too (the Linux libraries' versioned names), each with the checksum of the file it
  # leads to: sha256sum -c then fails for a link that leads elsewhere or nowhere.
  (cd "$stage" && find . \( -type f -o -type l \) ! -name SHA256SUMS | sed 's|^\./||' |
     LC_ALL=C sort | xargs sha256sum >SHA256SUMS && chmod 644 SHA256SUMS)

  case $plat in
    win32) rm -f "$ROOT/dist/$name.zip"
           (cd "$bdir/stage" && cmake -E tar cf "$ROOT/dist/$name.zip" --format=zip "$name")
           echo "release: dist/$name.zip" ;;
    linux) tar -C "$bdir/stage" --sort=name --owner=0 --group=0 --numeric-owner \
             -czf "$ROOT/dist/$name.tar.gz" "$name"
           echo "release: dist/$name.tar.gz" ;;
  esac
}

for p in $platforms; do
  case $p in linux|win32) ;; *) echo "release: unknown platform $p" >&2; exit 2 ;; esac
  package "$p"
done
