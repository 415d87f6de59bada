#!/usr/bin/env bash
# Runs every libFuzzer target briefly; stored inputs under fuzz/corpus/<target> are replayed first.
set -euo pipefail
bin=$(cd "$1" && pwd); secs=${2:-60}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shopt -s nullglob
found=0
for f in "$bin"/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  work=$(mktemp -d)
  seeds=()
  [ -d "$ROOT/fuzz/corpus/$name" ] && seeds+=("$ROOT/fuzz/corpus/$name")
  echo "== fuzzing $name for ${secs}s"
  (cd "$work" && "$f" -max_total_time="$secs" -print_final_stats=0 "$work" "${seeds[@]}" >"$work/log" 2>&1) \
    || { tail -60 "$work/log"; echo "fuzz target $name failed"; exit 1; }
  rm -rf "$work"
done
[ "$found" = 1 ] || echo "(no fuzz targets built)"
