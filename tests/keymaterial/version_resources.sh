#!/usr/bin/env bash
# The Windows binaries' version resources say what keys they carry: the product version ends
# in the key note ("demo keys", or the fingerprint of all settings), and the comments say it
# in words. The resource's texts are UTF-16, which strings -el reads.
# Usage: version_resources.sh <product version> <comments> <file>...
set -u
product=$1 comments=$2
shift 2
failures=0
for f in "$@"; do
  texts=$(strings -el "$f")
  grep -qxF -- "$product" <<<"$texts" || { echo "FAIL: $f: no product version '$product'"; failures=$((failures + 1)); }
  grep -qxF -- "$comments" <<<"$texts" || { echo "FAIL: $f: no comments '$comments'"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo "ok: $# files" && exit 0
exit 1
