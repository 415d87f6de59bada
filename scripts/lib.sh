# Shared by the scripts: configure and build one preset in its own folder; the Wine prefix
# of a Windows build.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
JOBS=${JOBS:-$(nproc)}
# Debian puts Wine's programs here, off the PATH; the 32-bit loader comes with wine32:i386.
WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver

build_preset() { # preset ["target ..."]
  local preset=$1 target=${2:-all}
  echo "== configure and build: $preset"
  cmake --preset "$preset" -S "$ROOT" -DCC_WERROR=ON >"$ROOT/build/$preset.configure.log" 2>&1 \
    || { cat "$ROOT/build/$preset.configure.log"; return 1; }
  # shellcheck disable=SC2086 # several targets, one word each
  cmake --build "$ROOT/build/$preset" -j "$JOBS" --target $target
}

stop_process() { # pid (of a child of this shell; empty: nothing): ends it and waits for it
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}

# A 64-bit prefix for either Windows build: it runs 32-bit programs through WoW64 with the
# 32-bit loader (cmake/wine-run.sh picks the loader for each program). "win32": the prefix
# must run 32-bit programs, and one whose 32-bit system folder is empty (made while 32-bit
# code could not run: every 32-bit program then fails to load kernel32.dll) is made anew.
# Run it the way the programs will run (natively, or under scripts/i386-emulated.sh).
wine_prefix_init() { # build folder [win32]
  local prefix="$1/wineprefix"
  WINEPREFIX="$prefix" "$WINESERVER" -k 2>/dev/null || true  # a server an interrupted run left
  if [ "${2:-}" = win32 ] && [ -f "$prefix/system.reg" ] && ! wine_prefix_has_win32 "$prefix"; then
    echo "== the Wine prefix of $1 has an empty syswow64 (made while 32-bit code could not run): making it anew"
    rm -rf "$prefix"
  fi
  if [ ! -f "$prefix/system.reg" ]; then
    echo "== initialising the Wine prefix of $1"
    WINEPREFIX="$prefix" timeout 600 "$WINE64" wineboot --init >/dev/null 2>&1 || true
  fi
  WINEPREFIX="$prefix" timeout 300 "$WINESERVER" -w || true
  # One server for the whole test run instead of one per test process. Its system services
  # are started here too: started by the first test, they would inherit ctest's output pipe
  # and keep that test "running" until its time-out.
  WINEPREFIX="$prefix" "$WINESERVER" -p || true
  WINEPREFIX="$prefix" timeout 300 "$WINE64" wineboot </dev/null >/dev/null 2>&1 || true
}

# Whether a prefix holds the 32-bit system files (its syswow64 is not empty).
wine_prefix_has_win32() { # prefix
  [ -n "$(find "$1/drive_c/windows/syswow64" -mindepth 1 -maxdepth 1 -print -quit 2>/dev/null)" ]
}

wine_prefix_stop() { # build folder
  WINEPREFIX="$1/wineprefix" "$WINESERVER" -k 2>/dev/null || true
}

# i386 ELF programs as binfmt_misc matches them (ELF header bytes and mask, in hex): an
# entry with this magic hands them to an emulator.
BINFMT=/proc/sys/fs/binfmt_misc
I386_ELF_MAGIC=7f454c4601010100000000000000000002000300
I386_ELF_MASK=fffffffffffefe00fffffffffffffffffeffffff
I386_EMULATOR_ENTRY=qemu-i386
I386_EMULATOR=/usr/bin/qemu-i386-static

i386_emulator() { # prints the interpreter an enabled entry hands i386 programs to; status 1: none
  local f
  for f in "$BINFMT"/*; do
    if [ -f "$f" ] && grep -qx enabled "$f" 2>/dev/null &&
       grep -q "^magic $I386_ELF_MAGIC" "$f" 2>/dev/null; then
      sed -n 's/^interpreter //p' "$f"
      return 0
    fi
  done
  return 1
}

# Registers QEMU's user-mode emulator (Debian's qemu-user-static, installed when missing) for
# i386 programs, as root. Debian's package registers it for other machines only (through
# update-binfmts of binfmt-support, or systemd's binfmt.d, and neither inside a container);
# this writes the same kind of entry to the kernel itself, mounting binfmt_misc first where
# it is not. "F": the kernel opens the emulator now, so it works in any mount namespace.
# Status 1 with the reason on standard output when it cannot.
i386_emulator_register() {
  [ "$(id -u)" -eq 0 ] || { echo "registering the emulator needs root"; return 1; }
  if [ ! -x "$I386_EMULATOR" ]; then
    { apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user-static
    } >/dev/null 2>&1 || { echo "qemu-user-static could not be installed"; return 1; }
  fi
  if [ ! -e "$BINFMT/register" ]; then
    mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null ||
      { echo "binfmt_misc is not mounted and could not be"; return 1; }
  fi
  local hex='s/../\\x&/g'
  printf ':%s:M::%s:%s:%s:F\n' "$I386_EMULATOR_ENTRY" "$(sed "$hex" <<<"$I386_ELF_MAGIC")" \
    "$(sed "$hex" <<<"$I386_ELF_MASK")" "$I386_EMULATOR" >"$BINFMT/register" 2>/dev/null ||
    { echo "the kernel refused the emulator's binfmt_misc entry"; return 1; }
}

i386_emulator_unregister() { # the entry i386_emulator_register made
  [ ! -e "$BINFMT/$I386_EMULATOR_ENTRY" ] || echo -1 >"$BINFMT/$I386_EMULATOR_ENTRY"
}

# Whether this machine runs the 32-bit build's programs natively: the kernel has to execute
# the 32-bit Wine loader, and a tiny i686 program has to run under the build's Wine (its
# prefix is made here, and only then). When it cannot, prints why on one line. A machine
# whose kernel cannot execute IA-32 is told at once, before any prefix is made: a prefix
# made then would have no 32-bit side.
win32_runs() { # build folder
  local exe="$1/i686-runs.exe" out emu
  [ -x "$WINE32" ] || { echo "32-bit Wine (wine32:i386) is not installed"; return 1; }
  # An i386 program handed to an emulator (qemu-i386 through binfmt_misc) is no 32-bit
  # machine: each Wine start takes about a minute there, far beyond the test run's time.
  if emu=$(i386_emulator); then
    echo "its kernel hands i386 programs to the emulator $emu"
    return 1
  fi
  if ! out=$("$WINE32" --version 2>&1); then
    echo "the kernel does not execute i386 programs (${out##*: })"
    return 1
  fi
  wine_prefix_init "$1" win32 >&2
  printf '#include <stdio.h>\nint main(void) { puts("i686 runs"); return 0; }\n' |
    i686-w64-mingw32-gcc -x c -o "$exe" - || { echo "no i686 compiler"; return 1; }
  out=$(WINEPREFIX="$1/wineprefix" timeout 120 "$ROOT/cmake/wine-run.sh" "$exe" 2>&1 | tr -d '\r')
  case "$out" in
    *"i686 runs"*) return 0 ;;
    *) out=$(grep -v '^ *$' <<<"$out" | tail -n 1)
       echo "a tiny i686 program did not run: ${out:-it printed nothing}"; return 1 ;;
  esac
}
