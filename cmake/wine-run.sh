#!/bin/sh
# Runs a Windows program of this build under Wine, in the build folder's own prefix: the
# 32-bit loader for an i686 program, the 64-bit one otherwise. The build folder is the
# nearest parent of the program that holds CMakeCache.txt.
prog=$1
dir=$(cd "$(dirname "$prog")" && pwd)
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
[ "$dir" = / ] && dir=$(pwd)
: "${WINEPREFIX:=$dir/wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The machine field of the PE header: 0x14c is i386.
pe=$(od -An -tu4 -j60 -N4 "$prog" 2>/dev/null | tr -d ' ')
machine=$( [ -n "$pe" ] && od -An -tx2 -j$((pe + 4)) -N2 "$prog" 2>/dev/null | tr -d ' ')
if [ "$machine" = 014c ]; then
  exec /usr/lib/wine/wine "$@"
fi
exec /usr/lib/wine/wine64 "$@"
