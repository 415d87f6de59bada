#!/usr/bin/env bash
# Checks the export tables of the DLLs (the shipping i686 build; OBJDUMP names another
# build's objdump, e.g. x86_64-w64-mingw32-objdump): plain undecorated names, exactly the
# expected set; and Quenda's ordinals, in the DLL, its .def and both import libraries (in
# <bin>/../lib, as in the package and the build tree). A DLL that is not built yet is
# reported and skipped.
set -euo pipefail
bin=$1
lib=$bin/../lib
OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
declare -A expect=(
  [Ozmic.dll]="CheckKeySync CreateDynamicKey CreateStaticKey CsDecrypt CsEncrypt Init8583 PackProc RetPackProc UnPackProc UnRetPackProc depassword en_pwd enpassword"
  [older/Ozmic.dll]="CheckKeySync CreateDynamicKey CreateStaticKey CsDecrypt CsEncrypt Init8583 PackProc RetPackProc UnPackProc UnRetPackProc enpassword"
  [Quenda.dll]="Encrypt_Pass GetCurJournal GetWorkDate Quenda_Diagnose Quenda_Free Quenda_Init Quenda_LastError ReqTran ReqTranTime fnQuenda nQuenda"
  [3DES.dll]="_DES _DES3 cc_standin"
  [rf_carddll.dll]="ReadCardMsg Reader_beep cc_standin"
  # The test builds' __stdcall stand-ins: plain names too, as a site's library must have them.
  [stdcall/3DES.dll]="_DES _DES3 cc_standin"
  [stdcall/rf_carddll.dll]="ReadCardMsg Reader_beep cc_standin"
)
# C++ names Quenda exports besides its C names (the CQuenda class).
declare -A extra_pattern=([Quenda.dll]='^_ZN7CQuenda')
fail=0
for dll in "${!expect[@]}"; do
  f="$bin/$dll"
  if [ ! -f "$f" ]; then echo "exports: $dll not built (skipped)"; continue; fi
  got=$("$OBJDUMP" -p "$f" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&NF==0{t=0} t{print $NF}' | sort)
  plain=$(grep -v -E "${extra_pattern[$dll]:-^\$^}" <<<"$got" || true)
  want=$(tr ' ' '\n' <<<"${expect[$dll]}" | sort)
  if [ "$plain" != "$want" ]; then
    echo "exports: $dll differs from the expected set"; diff <(echo "$want") <(echo "$plain") || true; fail=1
  else
    echo "exports: $dll ok ($(wc -l <<<"$got") names)"
  fi
  if grep -q '@' <<<"$got"; then echo "exports: $dll has decorated names"; fail=1; fi
done

# Quenda's ordinals as its first builds had them; an export added later takes the next free
# one (quenda/Quenda.def fixes them at the link). An application bound by ordinal depends on
# them.
quenda_ordinals="Encrypt_Pass 1
GetCurJournal 2
GetWorkDate 3
Quenda_Free 4
Quenda_Init 5
ReqTran 6
ReqTranTime 7
_ZN7CQuendaC1Ev 8
_ZN7CQuendaC2Ev 9
_ZN7CQuendaaSERKS_ 10
fnQuenda 11
nQuenda 12
Quenda_LastError 13
Quenda_Diagnose 14"

# "name ordinal" lines of a DLL's export table: objdump numbers the names [ordinal - base].
dll_ordinals() {
  "$OBJDUMP" -p "$1" | awk '/^Export Address Table -- Ordinal Base/{base=$NF}
    /\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&NF==0{t=0}
    t{n=$0; sub(/^[^[]*\[ */, "", n); sub(/\].*/, "", n); print $NF, n + base}'
}
# The EXPORTS of a .def file.
def_ordinals() {
  awk '/^EXPORTS/{t=1;next} t&&$2~/^@/{print $1, substr($2, 2)}' "$1"
}
# The hint each member of a MinGW import library (.dll.a) carries (its .idata$6: hint, name).
dll_a_hints() {
  "$OBJDUMP" -s -j '.idata$6' "$1" | awk '
    function byte(at) { return index("0123456789abcdef", substr(hex, at, 1)) * 16 + index("0123456789abcdef", substr(hex, at + 1, 1)) - 17 }
    function flush() { if (hex != "") { h = byte(1) + 256 * byte(3); name = "";
        for (i = 5; i < length(hex); i += 2) { c = byte(i); if (c == 0) break; name = name sprintf("%c", c) }
        print name, h }; hex = "" }
    /^Contents of section/{flush(); on=1; next} /^$/{flush(); on=0}
    on&&/^ [0-9a-f]+ /{for (k = 2; k <= 5 && $k ~ /^[0-9a-f]+$/; k++) hex = hex $k}
    END{flush()}'
}
# The hint each short import member of an MSVC-style import library (.lib) carries: after
# the signature 00 00 FF FF, the machine at offset 6, the hint at 16 and the symbol's name
# at 20 (i386 names, machine 0x14c, carry the C prefix '_'; x86-64 names carry none).
lib_hints() {
  od -An -v -tu1 "$1" | tr -s ' ' '\n' | grep -v '^$' | awk '{b[n++]=$1}
    END{for (i = 0; i + 20 < n; i++) if (b[i]==0 && b[i+1]==0 && b[i+2]==255 && b[i+3]==255 && b[i+4]==0 && b[i+5]==0) {
        name = ""; for (j = i + 20; j < n && b[j] != 0; j++) name = name sprintf("%c", b[j]);
        if (b[i+6] + 256 * b[i+7] == 332) sub(/^_/, "", name); print name, b[i+16] + 256 * b[i+17] }}'
}
check_ordinals() { # what, file, lister
  if [ ! -f "$2" ]; then echo "ordinals: $1 not built (skipped)"; return; fi
  local got
  got=$("$3" "$2" | sort)
  if [ "$got" != "$(sort <<<"$quenda_ordinals")" ]; then
    echo "ordinals: $1 differs from Quenda's fixed ordinals"
    diff <(sort <<<"$quenda_ordinals") <(echo "$got") || true; fail=1
  else
    echo "ordinals: $1 ok"
  fi
}
check_ordinals Quenda.dll "$bin/Quenda.dll" dll_ordinals
check_ordinals Quenda.def "$lib/Quenda.def" def_ordinals
check_ordinals libQuenda.dll.a "$lib/libQuenda.dll.a" dll_a_hints
check_ordinals Quenda.lib "$lib/Quenda.lib" lib_hints
exit $fail
