// The field table: field position (1..110) -> record member, codec and nominal length.
// Rebuilt on the caller's stack for every pack or unpack, so nothing is shared.
#ifndef OZMIC_INITPK_H
#define OZMIC_INITPK_H

#include <stdint.h>

#include "str8583.h"

enum {
    FIELD_COUNT = 111,  // entries 0..110, indexed by position
    DT_NONE = 0,        // reserved position: no member, nothing on the wire
    DT_UINT32 = 1,
    DT_UINT16 = 2,
    DT_CHAR = 3,
    DT_TEXT = 4,
};

struct PACKCON {
    int32_t Position;
    char *ColName;  // the member inside the record the table was built for; null if reserved
    int32_t DataType;
    int32_t Len;    // nominal, for reference only: no codec reads it
};

struct UNPACKCON {
    int32_t Position;
    char *ColName;
    int32_t DataType;
    int32_t Len;
};

// The fixed part of each entry, plus the member's width in bytes, which bounds what an
// unpacked text may occupy (width - 1 characters) and what a packed text may send.
struct FIELDDEF {
    int32_t Position;
    int32_t Offset;
    int32_t Width;
    int32_t DataType;
    int32_t Len;
    const char *Name;  // the member's name, for messages and tools; null if reserved
};

extern const FIELDDEF FieldDef[FIELD_COUNT];

void InitPackCon(PACKCON *PackCon, STR8583 *gs8583);
void InitUnPackCon(UNPACKCON *UnPackCon, STR8583 *gs8583);

#endif
