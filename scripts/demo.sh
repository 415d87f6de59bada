#!/usr/bin/env bash
# The main job: builds what is needed and runs a demonstration of what exists.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
"$ROOT/scripts/setup.sh"
mkdir -p "$ROOT/build"
cmake --preset native -S "$ROOT" >"$ROOT/build/native.configure.log" 2>&1 || { cat "$ROOT/build/native.configure.log"; exit 1; }
cmake --build "$ROOT/build/native" -j "$JOBS" >/dev/null
"$ROOT/build/native/bin/packdemo"
