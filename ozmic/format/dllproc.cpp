/*
 * Packs a record into a body of length-prefixed fields and unpacks a body into a record, with
 * field order and checks left to the walks in bodywalk.h. PackBody builds a table of member
 * addresses, and PackWalk calls the codecs here for each listed member. UnPackWalk receives fields
 * already checked by BodyWalkT, and StoreField writes them without checks of its own. The caller's
 * record changes only once the walk has ended without error.
 */
#include "dllproc.h"

#include "bodywalk.h"

#include <stdio.h>
#include <string.h>

#include "platform/securewipe.h"

extern "C" const char OzmicUnpackNoEndText[];
extern "C" const char OzmicUnRetPackNoEndText[];

// Every list begins with BagType (a character field: length byte and byte) and TrCd (a
// text), so the code's digits follow TrCd's length byte.
static_assert(FieldDef[1].DataType == DT_CHAR && FieldDef[2].DataType == DT_TEXT && BODY_CODE_OFFSET == 2 + 1,
              "the code stands after BagType's field and TrCd's length byte");

namespace {

// Appends the length byte and n value bytes, if they fit.
int PutField(const char* value, int n, char* OutPut, int* iPackLen, int iCapacity) {
    const int at = *iPackLen;
    // A negative cursor is refused because it would write before the buffer. Room is needed for n
    // + 1 bytes: with 4 left, a value of 3 fits and one of 4 is refused.
    if (at < 0 || iCapacity - at < n + 1) return -1;
    OutPut[at] = static_cast<char>(n);
    memcpy(OutPut + at + 1, value, static_cast<size_t>(n));
    *iPackLen = at + 1 + n;
    return 0;
}

int PutDecimal(uint32_t v, char* OutPut, int* iPackLen, int iCapacity) {
    char text[U32_DIGITS];
    int i = U32_DIGITS;
    do {
        text[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    // i marks the first digit, since they were filled from the back: 1024 leaves i at U32_DIGITS -
    // 4.
    return PutField(text + i, U32_DIGITS - i, OutPut, iPackLen, iCapacity);
}

template <bool kAnswer>
int PackBody(const STR8583* gs8583, char* NetSendPack, int* len) {
    PACKCON table[FIELD_COUNT];
    InitPackCon(table, gs8583);
    // All BODY_MAX bytes are cleared, so NetSendPack must be that large however short the body is.
    memset(NetSendPack, 0, BODY_MAX);
    int n = 0;
    if (PackWalk<kAnswer>(gs8583, table, MenuCon, MENU_COUNT, NetSendPack, &n) != 0) {
        memset(NetSendPack, 0, BODY_MAX);
        return -1;
    }
    *len = n;
    return 0;
}

// The unpack visitor stores each field the walk has found and checked; a body the walk
// refuses leaves the caller's record as it was, since the fields go into a copy first. The
// copy, passwords and all, is wiped on the way out.
template <bool kAnswer>
OZMIC_FLATTEN int UnPackWalk(STR8583* gs8583, const char* TmpBuff, int Len, const MENUCON* menu, int menuCount) {
    STR8583 work;
    // Declared before the copy is filled, so each return below wipes it.
    const plat::ScopedWipe wipe_work(&work, sizeof work);
    memcpy(&work, gs8583, sizeof work);
    UNPACKCON table[FIELD_COUNT];
    // The table points into work, which keeps StoreField away from gs8583.
    InitUnPackCon(table, &work);

    BODYWALK w;
    const int rc = BodyWalkT(
        TmpBuff, Len, kAnswer,
        [&](const BODYFIELD& f) {
            const UNPACKCON& e = table[f.Position];
            StoreField(e.DataType, f.Value, f.ValueLen, e.ColName);
            return 0;
        },
        &w, menu, menuCount);
    if (w.NoEnd) {
        fputs(kAnswer ? OzmicUnRetPackNoEndText : OzmicUnpackNoEndText, stdout);
        fflush(stdout);
    }
    // Reaching the field limit still gives BW_OK, so the fields up to it are kept.
    if (rc != BW_OK) return -1;
    memcpy(gs8583, &work, sizeof work);
    return 0;
}

}  // namespace

uint32_t DecimalToU32(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
    // Negation is done unsigned, so "-5" becomes 4294967291.
    return negative ? 0u - v : v;
}

// n must be at most U32_DIGITS, or work overruns. A 16-bit field holding "70000" yields 4464.
uint32_t FieldNumber(int32_t dataType, const char* value, int n) {
    char work[U32_DIGITS + 1];
    memcpy(work, value, static_cast<size_t>(n));
    work[n] = '\0';
    const uint32_t v = DecimalToU32(work);
    return dataType == DT_UINT16 ? v & 0xFFFFu : v;
}

void StoreField(int32_t dataType, const char* value, int n, char* member) {
    switch (dataType) {
    case DT_UINT32: {
        const uint32_t v = FieldNumber(dataType, value, n);
        memcpy(member, &v, sizeof v);
        break;
    }
    case DT_UINT16: {
        const uint16_t v = static_cast<uint16_t>(FieldNumber(dataType, value, n));
        memcpy(member, &v, sizeof v);
        break;
    }
    case DT_CHAR: *member = value[0]; break;
    case DT_TEXT:
        // The terminator goes after the value, so the member must hold n + 1 bytes.
        memcpy(member, value, static_cast<size_t>(n));
        member[n] = '\0';
        break;
    default: break;
    }
}

int PackStrPkg(const char* InPut, char* OutPut, int* iPackLen, int iMaxLen, int iCapacity) {
    // The scan stops at iMaxLen, so a text that fills its member needs no terminator; a longer one
    // is cut rather than refused.
    if (iMaxLen > VALUE_MAX) iMaxLen = VALUE_MAX;
    int n = 0;
    while (n < iMaxLen && InPut[n] != '\0') ++n;
    return PutField(InPut, n, OutPut, iPackLen, iCapacity);
}

int PackCharPkg(const char* InPut, char* OutPut, int* iPackLen, int iCapacity) {
    // A zero byte is sent as a value like other characters.
    return PutField(InPut, 1, OutPut, iPackLen, iCapacity);
}

int PackIntPkg(const uint32_t* InPut, char* OutPut, int* iPackLen, int iCapacity) {
    return PutDecimal(*InPut, OutPut, iPackLen, iCapacity);
}

int PackShortPkg(const uint16_t* InPut, char* OutPut, int* iPackLen, int iCapacity) {
    return PutDecimal(*InPut, OutPut, iPackLen, iCapacity);
}

int Pack(const STR8583* gs8583, char* NetSendPack, int* len) { return PackBody<false>(gs8583, NetSendPack, len); }

int RetPack(const STR8583* gs8583, char* NetSendPack, int* len) { return PackBody<true>(gs8583, NetSendPack, len); }

// The body names its own code, so gs8583->TrCd plays no part in choosing the list.
int UnPackData(STR8583* gs8583, const BAGHEAD* /*BagHead: not read*/, const char* TmpBuff, int Len, const MENUCON* menu,
               int menuCount) {
    return UnPackWalk<false>(gs8583, TmpBuff, Len, menu, menuCount);
}

int UnRetPackData(STR8583* gs8583, const BAGHEAD* /*BagHead: not read*/, const char* TmpBuff, int Len,
                  const MENUCON* menu, int menuCount) {
    return UnPackWalk<true>(gs8583, TmpBuff, Len, menu, menuCount);
}
