#!/usr/bin/env bash
# Every performance figure of the project, each a ratio of two benchmarks measured in the
# same run of one program: builds the benchmarks in the configuration that ships (Release,
# the bench preset, in build/bench), runs them, and prints the full tables followed by one
# summary line per figure. The machine's clock is never set; the benchmarks' named objects
# are their own (a private XDG_RUNTIME_DIR).
#
#   ./scripts/bench.sh [Google Benchmark options; default: 3 repetitions, medians compared]
#
# A single run of a comparison moves by several points on a shared machine, so each program
# runs BENCH_ROUNDS times (default 5) and every figure is reported as the median of its rounds
# with the lowest and the highest. The settings fuzzer's inputs a second (built with the fuzz
# preset in build/fuzz, run from its stored corpus, which it only reads, BENCH_FUZZ_RUNS
# inputs a round) are reported the same way.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
"$ROOT/scripts/setup.sh"
mkdir -p "$ROOT/build"
# Warnings stay warnings, as in the release build (g++ -O3 warns falsely in libstdc++).
{ cmake --preset bench -S "$ROOT" -DCC_WERROR=OFF &&
  cmake --build "$ROOT/build/bench" -j "$JOBS" --target bench_des bench_pack bench_reqtran bench_journal &&
  cmake --preset fuzz -S "$ROOT" -DCC_WERROR=OFF &&
  cmake --build "$ROOT/build/fuzz" -j "$JOBS" --target fuzz_settings_ini
} >"$ROOT/build/bench.build.log" 2>&1 || { tail -40 "$ROOT/build/bench.build.log"; exit 1; }
BIN=$ROOT/build/bench/bin
# The benchmarks' named objects (journal counter, locks) live in a runtime folder of this
# run's own: no other program on the machine shares their counter or their locks.
summary=$(mktemp)
runtime=$(mktemp -d "${TMPDIR:-/tmp}/cc-bench-runtime.XXXXXX")
chmod 700 "$runtime"
trap 'rm -rf "$summary" "$runtime"' EXIT
export CC_CLOCK_MODE=record XDG_RUNTIME_DIR=$runtime
[ $# -gt 0 ] || set -- --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
ROUNDS=${BENCH_ROUNDS:-5}
for b in bench_des bench_pack bench_reqtran bench_journal; do
  for ((round = 1; round <= ROUNDS; ++round)); do
    echo "== $b, round $round of $ROUNDS"
    out=$("$BIN/$b" "$@" 2>&1) || { echo "$out"; echo "$b failed"; exit 1; }
    echo "$out"
    # The comparison lines follow the table.
    echo "$out" | grep -E ' = ratio |: ratio | adds ' | sed "s/^/$b: /" >>"$summary" || true
  done
done
FUZZ_RUNS=${BENCH_FUZZ_RUNS:-300000}
for ((round = 1; round <= ROUNDS; ++round)); do
  echo "== fuzz_settings_ini, $FUZZ_RUNS inputs, round $round of $ROUNDS"
  work=$(mktemp -d "${TMPDIR:-/tmp}/cc-bench-fuzz.XXXXXX")
  start=$(date +%s.%N)
  (cd "$work" && mkdir new &&
    "$ROOT/build/fuzz/bin/fuzz_settings_ini" -runs="$FUZZ_RUNS" -print_final_stats=0 new \
      "$ROOT/fuzz/corpus/fuzz_settings_ini" >log 2>&1) || { tail -20 "$work/log"; rm -rf "$work"; echo "fuzzer failed"; exit 1; }
  end=$(date +%s.%N)
  grep DONE "$work/log" || true
  rm -rf "$work"
  awk -v n="$FUZZ_RUNS" -v a="$start" -v b="$end" \
    'BEGIN { printf "fuzz_settings_ini: settings fuzzer %.0f inputs a second (goal: at least 20000)\n", n / (b - a) }' |
    tee -a "$summary"
done
echo
echo "== summary: the last round's line of each comparison, then its figure over $ROUNDS rounds"
# A comparison is known by its program, its first word and the size it names; its figure is
# the number after "ratio" or the percentage after "adds".
awk '
  {
    key = $1 " " $2; if (match($0, / at [0-9]+ bytes/)) key = key substr($0, RSTART, RLENGTH)
    if (match($0, /ratio [-0-9.]+/)) { v = substr($0, RSTART + 6, RLENGTH - 6); unit = "" }
    else if (match($0, /adds +[-0-9.]+%/)) { v = substr($0, RSTART + 4, RLENGTH - 5); unit = " %" }
    else if (match($0, /[0-9]+ inputs a second/)) { v = substr($0, RSTART, RLENGTH - 16); unit = " /s" }
    else next
    if (!(key in n)) order[++keys] = key
    vals[key, ++n[key]] = v + 0; last[key] = $0; units[key] = unit
  }
  END {
    for (k = 1; k <= keys; ++k) {
      key = order[k]; c = n[key]
      for (i = 1; i <= c; ++i) s[i] = vals[key, i]
      for (i = 2; i <= c; ++i) for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
      med = (c % 2) ? s[(c + 1) / 2] : (s[c / 2] + s[c / 2 + 1]) / 2
      print last[key]
      printf "    over %d rounds: median %.2f%s, lowest %.2f%s, highest %.2f%s\n", c, med, units[key], s[1], units[key], s[c], units[key]
    }
  }' "$summary"
