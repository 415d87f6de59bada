#!/usr/bin/env bash
# Checks the library search paths (RUNPATH, RPATH) of every ELF file under the folders or
# among the files given: an entry that is empty (a leading, trailing or doubled ':') or
# relative is taken from the current directory, where anyone may have put a library of the
# same name. Prints each such file and its path; status 1 when there is one.
#   scripts/check-runpath.sh <folder or file> ...
set -euo pipefail
fail=0
checked=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  paths=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  while IFS= read -r p; do
    [ -n "$p" ] || continue
    # Every entry of the list, the empty ones included.
    IFS=: read -r -a entries <<<"$p:"
    for e in "${entries[@]}"; do
      case $e in
        /* | '$ORIGIN' | '$ORIGIN'/* | '${ORIGIN}' | '${ORIGIN}'/*) ;;
        *) echo "runpath: $f: '$p' has an empty or relative entry"; fail=1; break ;;
      esac
    done
  done <<<"$paths"
done < <(find "$@" -type f -print0)
echo "runpath: $checked ELF files checked"
exit $fail
