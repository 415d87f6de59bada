#!/usr/bin/env bash
# Builds the release packages, each in its own build folder (Release, no tests, no fault
# points), installs them stripped and writes
#   dist/campus-card-client-<version>-win32.zip
#   dist/campus-card-client-<version>-linux-x86_64.tar.gz
# after checking every binary: stripped, no test or fault-point code, and nothing at load
# but system libraries (plus 3DES.dll for Ozmic and rf_carddll.dll for Tolvix).
#
#   scripts/release.sh [--demo-keys] [-DNAME=VALUE ...]
#
# A release is for one site's key material: give every setting of cmake/keymaterial.cmake as
# -DNAME=VALUE. A build with any default setting is refused, unless --demo-keys says that
# this is a demonstration package; its name and its docs then say so. Key values never
# appear in the output, the logs, the file names or the docs.
#   RELEASE_PLATFORMS="linux win32"   which packages (default both)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The comment block at the top of this file, whatever its length.
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; }
demo=0
settings=()
for a in "$@"; do
  case $a in
    --demo-keys) demo=1 ;;
    -D?*=*) settings+=("$a") ;;
    -h|--help) usage; exit 0 ;;
    # The argument itself is not repeated: it may hold a key.
    *) echo "release: unknown argument (only --demo-keys and -DNAME=VALUE; see --help)" >&2; exit 2 ;;
  esac
done

"$ROOT/scripts/setup.sh"
mkdir -p "$ROOT/build" "$ROOT/dist"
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
    bin/Tolvix.exe) echo rf_carddll.dll ;;
    bin/tolvix) echo librf_carddll.so ;;
    standins/zennor-standin.exe) echo Ozmic.dll ;;
    standins/zennor-standin) echo "libOzmic.so.${version%%.*}" ;;
  esac
}

configure() { # platform build-folder
  local toolchain=()
  [ "$1" = win32 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake")
  # --fresh: settings of an earlier run (site keys or defaults) never carry over. Warnings
  # stay warnings here (g++ -O3 warns falsely in libstdc++); the test builds make them errors.
  cmake --fresh -S "$ROOT" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCC_BUILD_TESTS=OFF \
    -DCC_BUILD_BENCH=OFF -DCC_BUILD_FUZZ=OFF "${toolchain[@]}" "${settings[@]}" \
    >"$2.configure.log" 2>&1 || { cat "$2.configure.log"; return 1; }
}

# Binaries of a staged package, by their names in it.
binaries() { # stage
  (cd "$1" && find bin standins -type f ! -name '*.txt' | sort)
}

check_binary() { # platform stage file: prints what is wrong; status 1 then
  local plat=$1 f=$2/$3 rel=$3 deps dep bad=0 allowed syms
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

mark_demo() { # stage names
  local notice f
  notice="DEMONSTRATION PACKAGE: built with the publicly known default key material of
cmake/keymaterial.cmake (settings at their default: $2). Anyone holding these
sources can read and forge its traffic. Use it to try the system, never at a site."
  printf '%s\n' "$notice" >"$1/DEMONSTRATION-KEYS.txt"
  for f in "$1"/README.md "$1"/docs/*.md; do
    { printf '> %s\n\n' "$(tr '\n' ' ' <<<"$notice")"; cat "$f"; } >"$f.new" && mv "$f.new" "$f"
  done
}

package() { # platform
  local plat=$1 bdir="$ROOT/build/release-$1" defaults name stage suffix targets=() f bad=0
  echo "== release: $plat"
  configure "$plat" "$bdir"
  defaults=$(tr -d '\n' <"$bdir/keymaterial-defaults.txt" | xargs)
  if [ -n "$defaults" ] && [ "$demo" -eq 0 ]; then
    echo "release: refused: these key settings hold the default of cmake/keymaterial.cmake: $defaults." >&2
    echo "release: give the site's values as -DNAME=VALUE, or --demo-keys for a demonstration package." >&2
    return 3
  fi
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
  # Links too (the Linux libraries' versioned names), each with the checksum of the file it
  # leads to: sha256sum -c then fails for a link that leads elsewhere or nowhere.
  (cd "$stage" && find . \( -type f -o -type l \) ! -name SHA256SUMS | sed 's|^\./||' |
     LC_ALL=C sort | xargs sha256sum >SHA256SUMS)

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
