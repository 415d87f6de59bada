#!/usr/bin/env bash
# The whole test run: native, ASan+UBSan, ThreadSanitizer and Windows x86_64 under Wine run
# their tests; the shipping Windows i686 build is built and its export tables checked; the
# fuzz targets run briefly. Fails when anything fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
"$ROOT/scripts/setup.sh"
mkdir -p "$ROOT/build"
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
summary=()
step() { summary+=("$1"); }

build_preset native
ctest --test-dir "$ROOT/build/native" -j "$JOBS" --output-on-failure --timeout 600
step "native: tests passed"

build_preset asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ROOT/build/asan" -j "$JOBS" --output-on-failure --timeout 900
step "asan: tests passed"

build_preset tsan
ctest --test-dir "$ROOT/build/tsan" -j "$JOBS" --output-on-failure --timeout 900 -L tsan --no-tests=ignore
step "tsan: concurrency tests passed"

build_preset win64
wine_prefix_init "$ROOT/build/win64"
trap 'wine_prefix_stop "$ROOT/build/win64"' EXIT
ctest --test-dir "$ROOT/build/win64" -j "$JOBS" --output-on-failure --timeout 900
wine_prefix_stop "$ROOT/build/win64"; trap - EXIT
step "win64 (Wine): tests passed"

build_preset win32
"$ROOT/scripts/check-exports.sh" "$ROOT/build/win32/bin"
step "win32: built, export tables checked"

build_preset fuzz fuzzers
"$ROOT/scripts/fuzz.sh" "$ROOT/build/fuzz/bin" "$FUZZ_SECONDS"
step "fuzz: ${FUZZ_SECONDS}s per target, nothing found"

printf '%s\n' "${summary[@]}"
echo "all test stages passed"
