#!/bin/sh
# Runs a Windows program of this build under wine64, in the build folder's own prefix.
# The build folder is the nearest parent of the program that holds CMakeCache.txt.
prog=$1
dir=$(cd "$(dirname "$prog")" && pwd)
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
[ "$dir" = / ] && dir=$(pwd)
: "${WINEPREFIX:=$dir/wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec /usr/lib/wine/wine64 "$@"
