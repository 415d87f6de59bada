#!/usr/bin/env bash
# The whole test run. It begins with a quick stage that fails within minutes: the house style
# (scripts/format.sh --check), the native build and its tests but the soak and the slow ones
# (labels "soak" and "slow"); --quick stops there. Then the soak and the slow native tests,
# ASan+UBSan, ThreadSanitizer, Windows x86_64 under 64-bit Wine and the shipping Windows i686
# build under 32-bit Wine run their tests (the i686 build's export tables are checked too);
# the release packages are built and tried (package-test.sh); the fuzz targets run briefly.
# Fails when anything fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
case ${1:-} in
  --quick) QUICK=1 ;;
  "") QUICK=0 ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
"$ROOT/scripts/setup.sh" --native
mkdir -p "$ROOT/build"
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
summary=()
times=()
stage_start=$SECONDS
step() { summary+=("$1"); }
timed() { # stage name: the time since the last one
  local s=$((SECONDS - stage_start))
  times+=("$1 $((s / 60))m$((s % 60))s")
  stage_start=$SECONDS
}
report() {
  printf '%s\n' "${summary[@]}"
  echo "stage times (build and tests): $(printf '%s; ' "${times[@]}")"
}

"$ROOT/scripts/format.sh" --check ||
  { echo "format: the files above differ from the house style; scripts/format.sh applies it"; exit 1; }
build_preset native
ctest --test-dir "$ROOT/build/native" -j "$JOBS" --output-on-failure --timeout 600 -LE 'soak|slow'
step "quick: house style checked, native tests passed but the soak and the slow ones"
timed quick
if [ "$QUICK" -eq 1 ]; then
  report
  echo "quick stage passed"
  exit 0
fi

"$ROOT/scripts/setup.sh"
ctest --test-dir "$ROOT/build/native" -j "$JOBS" --output-on-failure --timeout 900 -L 'soak|slow'
step "native: the soak and the slow tests passed"
timed native

build_preset asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ROOT/build/asan" -j "$JOBS" --output-on-failure --timeout 900
step "asan: tests passed"
timed asan

build_preset tsan
ctest --test-dir "$ROOT/build/tsan" -j "$JOBS" --output-on-failure --timeout 900 -L tsan --no-tests=ignore
step "tsan: concurrency tests passed"
timed tsan

build_preset win64
OBJDUMP=x86_64-w64-mingw32-objdump "$ROOT/scripts/check-exports.sh" "$ROOT/build/win64/bin"
wine_prefix_init "$ROOT/build/win64"
trap 'wine_prefix_stop "$ROOT/build/win64"' EXIT
ctest --test-dir "$ROOT/build/win64" -j "$JOBS" --output-on-failure --timeout 900
wine_prefix_stop "$ROOT/build/win64"; trap - EXIT
step "win64 (64-bit Wine): export tables checked, tests passed"
timed win64

# The shipping build, built as it ships (Release), with its tests beside it.
build_preset win32
"$ROOT/scripts/check-exports.sh" "$ROOT/build/win32/bin"
step "win32: export tables checked"
trap 'wine_prefix_stop "$ROOT/build/win32"' EXIT
if why=$(win32_runs "$ROOT/build/win32"); then
  ctest --test-dir "$ROOT/build/win32" -j "$JOBS" --output-on-failure --timeout 900
  step "win32 (32-bit Wine): tests passed"
else
  echo "win32: tests not run: this machine cannot execute 32-bit code ($why)"
  step "win32: built, tests not run: this machine cannot execute 32-bit code"
fi
wine_prefix_stop "$ROOT/build/win32"; trap - EXIT
timed win32

# The release packages as they ship, unpacked and used from an empty folder.
"$ROOT/scripts/package-test.sh" 2>&1 | tee "$ROOT/build/package-test.log"
step "packages: $(tail -n 1 "$ROOT/build/package-test.log" | sed 's/^package test: //')"
timed packages

build_preset fuzz fuzzers
"$ROOT/scripts/fuzz.sh" "$ROOT/build/fuzz/bin" "$FUZZ_SECONDS"
step "fuzz: ${FUZZ_SECONDS}s per target, nothing found"
timed fuzz

report
echo "all test stages passed"
