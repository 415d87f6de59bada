#!/usr/bin/env bash
# Runs a command with i386 programs handed to QEMU's user-mode emulator, in a binfmt_misc
# instance of its own: a new user and mount namespace (Linux 6.7 or later) mounts a private
# binfmt_misc and registers the emulator there, so nothing outside the command sees it and
# nothing has to be removed afterwards. An entry there is matched before the kernel's own
# i386 loader, so this also takes the emulated way on a machine that executes IA-32 itself.
#   scripts/i386-emulated.sh COMMAND [ARG...]     runs COMMAND (its status is this one's)
#   scripts/i386-emulated.sh --check              status 0 when the private instance can be made
# Status 125, with the reason on standard error, when it cannot. Installs qemu-user-static
# (Debian) when it is missing and this runs as root.
set -euo pipefail
EMULATOR=/usr/bin/qemu-i386-static
# i386 ELF programs as binfmt_misc matches them (header bytes and mask): see scripts/lib.sh.
MAGIC='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

cannot() { echo "i386-emulated: $*" >&2; exit 125; }
[ $# -gt 0 ] || { echo "usage: ${0##*/} COMMAND [ARG...] | --check" >&2; exit 2; }
if [ ! -x "$EMULATOR" ]; then
  [ "$(id -u)" -eq 0 ] || cannot "$EMULATOR is missing (apt-get install qemu-user-static, as root)"
  { apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user-static
  } >/dev/null 2>&1 || cannot "qemu-user-static could not be installed"
fi
command -v unshare >/dev/null || cannot "unshare (util-linux) is missing"
[ "$1" != --check ] || set -- true

# "F": the kernel opens the emulator at registration, so it is found from any mount namespace.
# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare --user --map-root-user --mount -- bash -c '
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null ||
    { echo "i386-emulated: no binfmt_misc of its own in a new user namespace (Linux 6.7 or later is needed)" >&2; exit 125; }
  printf ":qemu-i386:M::%s:%s:%s:F\n" "$1" "$2" "$3" >/proc/sys/fs/binfmt_misc/register 2>/dev/null ||
    { echo "i386-emulated: the private binfmt_misc refused the emulator entry" >&2; exit 125; }
  shift 3
  exec "$@"' _ "$MAGIC" "$MASK" "$EMULATOR" "$@"
