// Sealing: the message header with its key check value, and the body cipher around the
// packing exports (declared in ozmic.h).
#ifndef OZMIC_PACKPROC_H
#define OZMIC_PACKPROC_H

#include <stdint.h>

#include "str8583.h"

// The key check value: the check text through the double-block transform under DesKey.
void KeyCheckValue(const unsigned char* DesKey, unsigned char* out16) noexcept;

// Fills BagHead (whose gaps the caller has zeroed): the passed members, the key check value
// under DesKey and 16 bytes of BitMap (a request's marker is wire::kVersionMarker).
void PackHead(char KeyType, int32_t ReportId, char Priv, int32_t DataLen, const unsigned char* BitMap,
              const unsigned char* DesKey, BAGHEAD* BagHead) noexcept;

// Seals *Len plain bytes: fills InPut with '0' to a multiple of 16 (InPut needs room for up
// to 15 more bytes), encrypts into OutPut and sets *Len to the filled length. Md5Key is not
// read. Always 0.
int ProcSendPkg(char* InPut, const unsigned char* DesKey, const unsigned char* Md5Key, char* OutPut, int* Len) noexcept;

// Opens Len sealed bytes (0..1024) into OutPut (room for Len rounded up to 16). InPut is only
// read: a length that is not a multiple of 16 gets its '0' fill in a private copy of the
// last piece. Md5Key is not read. 0, or -1 for a length outside 0..1024.
int ProcRecvPkg(const char* InPut, const unsigned char* DesKey, const unsigned char* Md5Key, char* OutPut,
                int Len) noexcept;

#endif
