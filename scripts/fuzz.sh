#!/usr/bin/env bash
# Runs every libFuzzer target briefly; stored inputs under fuzz/corpus/<target> are replayed first.
# Targets run side by side, as many at once as there are cores (FUZZ_JOBS), each for the
# same time; any target that fails prints the end of its log and fails the run.
set -euo pipefail
bin=$(cd "$1" && pwd); secs=${2:-60}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${FUZZ_JOBS:-$(nproc)}
shopt -s nullglob
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

fuzz_one() { # target: its status file tells how it ended
  local f=$1 name work seeds=()
  name=$(basename "$f")
  work=$WORK/$name
  mkdir -p "$work/new"
  [ -d "$ROOT/fuzz/corpus/$name" ] && seeds+=("$ROOT/fuzz/corpus/$name")
  if (cd "$work" && "$f" -max_total_time="$secs" -print_final_stats=0 "$work/new" "${seeds[@]}" >"$work/log" 2>&1); then
    echo ok >"$work/status"
  else
    echo failed >"$work/status"
  fi
}

targets=()
for f in "$bin"/fuzz_*; do [ -x "$f" ] && targets+=("$f"); done
[ "${#targets[@]}" -gt 0 ] || { echo "(no fuzz targets built)"; exit 0; }
running=0
for f in "${targets[@]}"; do
  echo "== fuzzing $(basename "$f") for ${secs}s"
  fuzz_one "$f" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait
failed=0
for f in "${targets[@]}"; do
  name=$(basename "$f")
  if [ "$(cat "$WORK/$name/status" 2>/dev/null)" != ok ]; then
    tail -60 "$WORK/$name/log"
    echo "fuzz target $name failed"
    failed=1
  fi
done
exit "$failed"
