// The message body: each field the catalogue lists for a code, as a length byte and the
// value's text, one after the other, nothing else. Body functions work in caller buffers of
// BODY_MAX bytes and never allocate.
//
// Results: 0 for success, -1 for failure. Packers fail only on a code the catalogue lacks
// (and on a body that would outgrow its buffer, which the catalogue cannot produce);
// unpackers also refuse a body that is malformed, and then leave the record untouched.
#ifndef OZMIC_DLLPROC_H
#define OZMIC_DLLPROC_H

#include <stdint.h>

#include "initMenu.h"
#include "initpk.h"
#include "str8583.h"

enum {
    BODY_MAX = 1024,         // every body buffer, packed or received
    BODY_FIELD_LIMIT = 200,  // list elements walked at most per body
    BODY_CODE_OFFSET = 3,    // the code's 4 digits: after BagType's field and TrCd's length
};

// ---- Field codecs ------------------------------------------------------------------------
// Packers append one field to OutPut at *iPackLen and advance it. They return -1, writing
// nothing, when the field would not fit in iCapacity bytes from OutPut.

// Sends at most iMaxLen characters (at most VALUE_MAX: one length byte), so a member without
// a terminator cannot drag its neighbours onto the wire.
int PackStrPkg(const char* InPut, char* OutPut, int* iPackLen, int iMaxLen, int iCapacity);
int PackCharPkg(const char* InPut, char* OutPut, int* iPackLen, int iCapacity);
int PackIntPkg(const uint32_t* InPut, char* OutPut, int* iPackLen, int iCapacity);
int PackShortPkg(const uint16_t* InPut, char* OutPut, int* iPackLen, int iCapacity);

// Fields are unpacked only as part of a whole body (UnPackData), which the body walk
// (bodywalk.h) checks field by field through ReadField before any is stored.

// Decimal text to number as the peers' runtime reads it: leading blanks skipped, one sign,
// digits up to the first non-digit, wrapping modulo 2^32; empty text gives 0.
uint32_t DecimalToU32(const char* text);

// The value of a field already checked (ReadField): n value bytes, at most
// FieldValueLimit(dataType, width). FieldNumber reads a number as it is stored (through a
// terminated work text, so a zero byte ends it; a 16-bit one keeps its low 16 bits);
// StoreField writes the value into a member of that DataType (a text with its terminator).
uint32_t FieldNumber(int32_t dataType, const char* value, int n);
void StoreField(int32_t dataType, const char* value, int n, char* member);

// ---- Body functions ----------------------------------------------------------------------

// Request (Pack) or answer (RetPack) body of gs8583's code into NetSendPack (BODY_MAX bytes,
// zeroed first and left zeroed on failure); *len gets the length, and is left alone on -1.
// The record is only read. The list walk behind them is PackWalk (bodywalk.h).
int Pack(const STR8583* gs8583, char* NetSendPack, int* len);
int RetPack(const STR8583* gs8583, char* NetSendPack, int* len);

// Fill gs8583 from a request (answer) body of Len bytes; members the list does not name keep
// their values, bytes after the last field (the seal's fill) are ignored. -1, with gs8583
// untouched, for a code the catalogue lacks, Len outside 7..BODY_MAX, or a field that does
// not fit the body or its member: whatever the body walk (BodyWalkT) refuses, since
// unpacking stores what it found. The header is not read and TmpBuff is not modified.
int UnPackData(STR8583* gs8583, const BAGHEAD* BagHead, const char* TmpBuff, int Len, const MENUCON* menu = MenuCon,
               int menuCount = MENU_COUNT);
int UnRetPackData(STR8583* gs8583, const BAGHEAD* BagHead, const char* TmpBuff, int Len, const MENUCON* menu = MenuCon,
                  int menuCount = MENU_COUNT);

#endif
