#!/usr/bin/env bash
# Grows and minimises the stored fuzz inputs under fuzz/corpus/<target>/.
#   fuzz/regen_corpus.sh FUZZ-BIN SEED-MAKER [SECONDS] [TARGET...]
# FUZZ-BIN: bin folder of a fuzz-preset build (cmake --build <b> --target fuzzers).
# SEED-MAKER: fuzz_seed_maker of a native build; it writes well-formed bodies, sealed
# messages, answer frames and photo streams (under a fixed test key, never a site key).
# Each target is fuzzed for SECONDS (default 240) from its stored inputs and the seeds, then
# everything is merged into a fresh folder, so only inputs that add coverage stay (named by
# content hash) and the stored folder is replaced by it. One fuzzer runs at a time.
set -euo pipefail
bin=$(cd "$1" && pwd); maker=$2; secs=${3:-240}; shift $(( $# < 3 ? $# : 3 ))
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_unpack_body fuzz_unpack_sealed fuzz_check_key_sync fuzz_answer_frame
  fuzz_photo_blocks fuzz_answer_keys fuzz_settings_ini fuzz_reader_script fuzz_standin_control fuzz_frameinspect)

max_len() {
  case $1 in
    fuzz_check_key_sync) echo 64 ;;      # a header and a key; the rest is never read
    fuzz_unpack_body) echo 1100 ;;       # a pick byte and a body of at most 1024
    fuzz_unpack_sealed) echo 1200 ;;     # 69 bytes of prefix and a body of at most 1024
    fuzz_settings_ini|fuzz_reader_script|fuzz_standin_control) echo 2048 ;;  # a few lines of text
    fuzz_frameinspect) echo 8192 ;;      # a frame and a few photo blocks, or their hex text
    *) echo 4200 ;;                      # answer frames and photo blocks up to 4 KB
  esac
}

work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
"$maker" "$work/seeds" >/dev/null
for t in "${targets[@]}"; do
  stored=$ROOT/fuzz/corpus/$t
  mkdir -p "$stored" "$work/$t/grown" "$work/$t/seeds" "$work/$t/merged"
  [ -d "$work/seeds/$t" ] && cp "$work/seeds/$t"/. "$work/$t/seeds" -r
  len=$(max_len "$t")
  echo "== $t: fuzzing ${secs}s (max_len $len)"
  (cd "$work/$t" && "$bin/$t" -max_total_time="$secs" -max_len="$len" -print_final_stats=1 \
      grown "$stored" seeds >log 2>&1) || {
    tail -40 "$work/$t/log"; cp "$work/$t"/crash-* "$work/$t"/oom-* "$work/$t"/timeout-* . 2>/dev/null || true
    echo "$t failed; the failing input is copied to $PWD"; exit 1; }
  (cd "$work/$t" && "$bin/$t" -merge=1 -max_len="$len" merged "$stored" seeds grown >merge.log 2>&1)
  rm -rf "$stored"; mkdir -p "$stored"; cp "$work/$t/merged"/* "$stored"/
  echo "   kept $(ls "$stored" | wc -l) inputs, $(cat "$stored"/* | wc -c) bytes"
done
