# Shared by the scripts: configure and build one preset in its own folder.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
JOBS=${JOBS:-$(nproc)}

build_preset() { # preset ["target ..."]
  local preset=$1 target=${2:-all}
  echo "== configure and build: $preset"
  cmake --preset "$preset" -S "$ROOT" -DCC_WERROR=ON >"$ROOT/build/$preset.configure.log" 2>&1 \
    || { cat "$ROOT/build/$preset.configure.log"; return 1; }
  # shellcheck disable=SC2086 # several targets, one word each
  cmake --build "$ROOT/build/$preset" -j "$JOBS" --target $target
}

wine_prefix_init() { # build folder
  local prefix="$1/wineprefix"
  if [ ! -f "$prefix/system.reg" ]; then
    echo "== initialising the Wine prefix of $1"
    WINEPREFIX="$prefix" timeout 600 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  fi
  WINEPREFIX="$prefix" timeout 300 wineserver -w || true
  # One server for the whole test run instead of one per test process. Its system services
  # are started here too: started by the first test, they would inherit ctest's output pipe
  # and keep that test "running" until its time-out.
  WINEPREFIX="$prefix" wineserver -p || true
  WINEPREFIX="$prefix" timeout 300 /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 || true
}

wine_prefix_stop() { # build folder
  WINEPREFIX="$1/wineprefix" wineserver -k 2>/dev/null || true
}
