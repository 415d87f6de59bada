#!/usr/bin/env bash
# Checks the export tables of the shipping (i686) DLLs: plain undecorated names, exactly the
# expected set. A DLL that is not built yet is reported and skipped.
set -euo pipefail
bin=$1
OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
declare -A expect=(
  [Ozmic.dll]="CheckKeySync CreateDynamicKey CreateStaticKey CsDecrypt CsEncrypt Init8583 PackProc RetPackProc UnPackProc UnRetPackProc depassword en_pwd enpassword"
  [older/Ozmic.dll]="CheckKeySync CreateDynamicKey CreateStaticKey CsDecrypt CsEncrypt Init8583 PackProc RetPackProc UnPackProc UnRetPackProc enpassword"
  [Quenda.dll]="Encrypt_Pass GetCurJournal GetWorkDate Quenda_Free Quenda_Init Quenda_LastError ReqTran ReqTranTime fnQuenda nQuenda"
  [3DES.dll]="_DES _DES3"
  [rf_carddll.dll]="ReadCardMsg Reader_beep"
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
exit $fail
