#!/usr/bin/env bash
# Every performance figure of the project, each a ratio of two benchmarks measured in the
# same run of one program: builds the native benchmarks, runs them, and prints the full
# tables followed by one summary line per figure. The machine's clock is never set.
#
#   ./scripts/bench.sh [Google Benchmark options; default: 3 repetitions, medians compared]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
"$ROOT/scripts/setup.sh"
mkdir -p "$ROOT/build"
build_preset native "bench_des bench_pack bench_reqtran bench_journal" >"$ROOT/build/bench.build.log" 2>&1 \
  || { tail -40 "$ROOT/build/bench.build.log"; exit 1; }
BIN=$ROOT/build/native/bin
export CC_CLOCK_MODE=record
[ $# -gt 0 ] || set -- --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
summary=()
for b in bench_des bench_pack bench_reqtran bench_journal; do
  echo "== $b"
  out=$("$BIN/$b" "$@" 2>&1) || { echo "$out"; echo "$b failed"; exit 1; }
  echo "$out"
  # The comparison lines follow the table.
  while IFS= read -r line; do summary+=("$b: $line"); done \
    < <(echo "$out" | grep -E ' = ratio |: ratio | adds ' || true)
done
echo
echo "== summary"
printf '%s\n' "${summary[@]}"
