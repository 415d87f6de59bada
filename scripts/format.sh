#!/usr/bin/env bash
# Applies the house style (.clang-format) to the tracked C and C++ sources; folders in a style
# of their own turn it off with their own .clang-format. --check: change nothing, list the
# files that differ, status 1 when any does.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is not installed" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--check" ]; then
  status=0
  for f in "${files[@]}"; do
    clang-format "$f" | cmp -s - "$f" || { echo "$f"; status=1; }
  done
  exit $status
fi
[ $# -eq 0 ] || { echo "usage: scripts/format.sh [--check]" >&2; exit 2; }
clang-format -i "${files[@]}"
