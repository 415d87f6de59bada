/*
 * Turns a record into a message body of length-prefixed fields and back, guided by the field list
 * of a transaction code. Packing finds the list by the record's TrCd, then appends each listed
 * member through a table of member addresses, numbers as decimal text. Unpacking lets BodyWalkT
 * locate and check each field before the matching codec stores it. The kAnswer flag picks the
 * request or the answer list, so both kinds of message share one path. The codecs move a cursor or
 * a remaining count, which changes only when the field succeeds.
 */
#include "dllproc.h"

#include "bodywalk.h"

#include <stdio.h>
#include <string.h>

extern "C" const char OzmicUnpackNoEndText[];
extern "C" const char OzmicUnRetPackNoEndText[];

namespace {

// Longest decimal value of each number type; one more would overrun the peers' work texts.
constexpr int kU32Digits = 10;
constexpr int kU16Digits = 6;

// Appends the length byte and n value bytes, if they fit.
int PutField(const char *value, int n, char *OutPut, int *iPackLen, int iCapacity) {
    // With the cursor at 5, a three-byte value puts 3 at byte 5 and the value at bytes 6 to 8, and
    // the cursor becomes 9. A refused field leaves both buffer and cursor untouched.
    const int at = *iPackLen;
    if (at < 0 || iCapacity - at < n + 1) return -1;
    OutPut[at] = static_cast<char>(n);
    memcpy(OutPut + at + 1, value, static_cast<size_t>(n));
    *iPackLen = at + 1 + n;
    return 0;
}

int PutDecimal(uint32_t v, char *OutPut, int *iPackLen, int iCapacity) {
    char text[kU32Digits];
    int i = kU32Digits;
    // Digits are filled from the back, since division yields the lowest one first. For 305 they
    // land in text[9], text[8] and text[7], and the length is 3. The do loop makes 0 travel as the
    // digit "0" rather than as an empty value.
    do {
        text[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return PutField(text + i, kU32Digits - i, OutPut, iPackLen, iCapacity);
}

// Takes the length byte at the front of the remaining body; the value must lie inside the
// body and hold at most maxValue bytes. Returns the value's length or -1.
int TakeField(const char *InPut, int *iLastLen, int maxValue) {
    const int left = *iLastLen;
    if (InPut == nullptr || left < 1) return -1;
    // Read as unsigned, so lengths of 128 and up do not turn negative and slip past the checks
    // below.
    const int n = static_cast<unsigned char>(InPut[0]);
    if (n > maxValue || n > left - 1) return -1;
    *iLastLen = left - 1 - n;
    return n;
}

// Numbers pass through a terminated work text, so a zero byte inside the digits ends the
// number as it does for the peers.
int TakeDecimal(const char *InPut, int *iLastLen, int maxDigits, uint32_t *value) {
    const int n = TakeField(InPut, iLastLen, maxDigits);
    if (n < 0) return -1;
    // Sized for kU32Digits plus the terminator, so maxDigits may not exceed kU32Digits.
    char work[kU32Digits + 1];
    memcpy(work, InPut + 1, static_cast<size_t>(n));
    work[n] = '\0';
    *value = DecimalToU32(work);
    return 0;
}

template <bool kAnswer>
int PackWalk(STR8583 *gs8583, const PACKCON *PackCon, const MENUCON *menu, int menuCount, char *Obuff,
             int *len) {
    const MENUCON *m = FindMenuCon(gs8583->TrCd, menu, menuCount);
    if (m == nullptr) return -1;
    const int32_t *list = kAnswer ? m->RetArray : m->TranArray;
    // A local cursor keeps *len unchanged on failure, though Obuff may already hold some of the
    // fields.
    int at = *len;
    for (int i = 0; i < BODY_FIELD_LIMIT && list[i] != 0; ++i) {
        const int p = list[i];
        if (p < 0 || p >= FIELD_COUNT) continue;  // no such field: nothing to send
        const PACKCON &e = PackCon[p];
        int rc = 0;
        switch (e.DataType) {
            case DT_UINT32: {
                uint32_t v;
                memcpy(&v, e.ColName, sizeof v);
                rc = PackIntPkg(&v, Obuff, &at, BODY_MAX);
                break;
            }
            case DT_UINT16: {
                uint16_t v;
                memcpy(&v, e.ColName, sizeof v);
                rc = PackShortPkg(&v, Obuff, &at, BODY_MAX);
                break;
            }
            case DT_CHAR:
                rc = PackCharPkg(e.ColName, Obuff, &at, BODY_MAX);
                break;
            case DT_TEXT:
                // One byte of the member's width is reserved for the terminator the unpacker adds,
                // so a longer text is cut short.
                rc = PackStrPkg(e.ColName, Obuff, &at, FieldDef[p].Width - 1, BODY_MAX);
                break;
            default:
                break;  // reserved position: no field at all
        }
        if (rc != 0) return -1;
    }
    *len = at;
    return 0;
}

template <bool kAnswer>
int PackBody(STR8583 *gs8583, char *NetSendPack, int *len) {
    PACKCON table[FIELD_COUNT];
    InitPackCon(table, gs8583);
    memset(NetSendPack, 0, BODY_MAX);
    int n = 0;
    if (PackWalk<kAnswer>(gs8583, table, MenuCon, MENU_COUNT, NetSendPack, &n) != 0) {
        // Clears the fields appended before the failure, so no partial body is left; *len is not
        // set.
        memset(NetSendPack, 0, BODY_MAX);
        return -1;
    }
    *len = n;
    return 0;
}

// Decodes into a copy of the record and writes it back only when the whole list decoded,
// so a refused body leaves the caller's record as it was. Where each field lies and whether
// it fits is the walker's call (the frame inspector walks the same way); the codecs store.
template <bool kAnswer>
int UnPackWalk(STR8583 *gs8583, const char *TmpBuff, int Len, const MENUCON *menu, int menuCount) {
    STR8583 work;
    // Starting from the current record keeps the values of members the list does not name.
    memcpy(&work, gs8583, sizeof work);
    UNPACKCON table[FIELD_COUNT];
    InitUnPackCon(table, &work);

    BODYWALK w;
    const int rc = BodyWalkT(
        TmpBuff, Len, kAnswer,
        [&](const BODYFIELD &f) {
            const UNPACKCON &e = table[f.Position];
            const char *in = TmpBuff + f.Offset;
            int left = Len - f.Offset;
            switch (e.DataType) {
                case DT_UINT32: {
                    uint32_t v;
                    if (UnPackIntPkg(in, &v, &left) != 0) return -1;
                    memcpy(e.ColName, &v, sizeof v);
                    return 0;
                }
                case DT_UINT16: {
                    uint16_t v;
                    if (UnPackShortPkg(in, &v, &left) != 0) return -1;
                    memcpy(e.ColName, &v, sizeof v);
                    return 0;
                }
                case DT_CHAR: return UnPackCharPkg(in, e.ColName, &left);
                case DT_TEXT: return UnPackStrPkg(in, e.ColName, &left, FieldDef[f.Position].Width);
                default: return 0;
            }
        },
        &w, menu, menuCount);
    // A list that goes on past the limit is reported but is not an error: the fields walked up to
    // there are still stored.
    if (w.NoEnd) {
        fputs(kAnswer ? OzmicUnRetPackNoEndText : OzmicUnpackNoEndText, stdout);
        fflush(stdout);
    }
    if (rc != BW_OK) return -1;
    memcpy(gs8583, &work, sizeof work);
    return 0;
}

}  // namespace

// Accepts leading white space and one sign, then stops at the first non-digit: "12x4" gives 12 and
// an empty text gives 0. Arithmetic wraps modulo 2^32, so "4294967297" gives 1 and "-1" gives
// 4294967295.
uint32_t DecimalToU32(const char *text) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
    return negative ? 0u - v : v;
}

int PackStrPkg(const char *InPut, char *OutPut, int *iPackLen, int iMaxLen, int iCapacity) {
    // One length byte can state at most 255.
    if (iMaxLen > 255) iMaxLen = 255;
    int n = 0;
    while (n < iMaxLen && InPut[n] != '\0') ++n;
    return PutField(InPut, n, OutPut, iPackLen, iCapacity);
}

int PackCharPkg(const char *InPut, char *OutPut, int *iPackLen, int iCapacity) {
    return PutField(InPut, 1, OutPut, iPackLen, iCapacity);
}

int PackIntPkg(const uint32_t *InPut, char *OutPut, int *iPackLen, int iCapacity) {
    return PutDecimal(*InPut, OutPut, iPackLen, iCapacity);
}

int PackShortPkg(const uint16_t *InPut, char *OutPut, int *iPackLen, int iCapacity) {
    return PutDecimal(*InPut, OutPut, iPackLen, iCapacity);
}

int UnPackStrPkg(const char *InPut, char *OutPut, int *iLastLen, int iWidth) {
    const int n = TakeField(InPut, iLastLen, iWidth - 1);
    if (n < 0) return -1;
    memcpy(OutPut, InPut + 1, static_cast<size_t>(n));
    OutPut[n] = '\0';
    return 0;
}

int UnPackCharPkg(const char *InPut, char *OutPut, int *iLastLen) {
    // The length byte is not looked at; the field takes two bytes whatever it says.
    if (InPut == nullptr || *iLastLen < 2) return -1;
    *OutPut = InPut[1];
    *iLastLen -= 2;
    return 0;
}

int UnPackIntPkg(const char *InPut, uint32_t *OutPut, int *iLastLen) {
    return TakeDecimal(InPut, iLastLen, kU32Digits, OutPut);
}

int UnPackShortPkg(const char *InPut, uint16_t *OutPut, int *iLastLen) {
    uint32_t v;
    // Six digits reach 999999, and the cast keeps the low 16 bits: 65537 is stored as 1.
    if (TakeDecimal(InPut, iLastLen, kU16Digits, &v) != 0) return -1;
    *OutPut = static_cast<uint16_t>(v);
    return 0;
}

int Pack(STR8583 *gs8583, char *NetSendPack, int *len) { return PackBody<false>(gs8583, NetSendPack, len); }

int RetPack(STR8583 *gs8583, char *NetSendPack, int *len) { return PackBody<true>(gs8583, NetSendPack, len); }

// Unlike Pack, this appends at the caller's *len and clears nothing, so *len must be set
// beforehand and Obuff must hold BODY_MAX bytes.
int PackData(STR8583 *gs8583, const PACKCON *PackCon, const MENUCON *menu, char *Obuff, int *len,
             int menuCount) {
    return PackWalk<false>(gs8583, PackCon, menu, menuCount, Obuff, len);
}

int RetPackData(STR8583 *gs8583, const PACKCON *PackCon, const MENUCON *menu, char *Obuff, int *len,
                int menuCount) {
    return PackWalk<true>(gs8583, PackCon, menu, menuCount, Obuff, len);
}

// The list is chosen by the code inside the body, not by gs8583->TrCd.
int UnPackData(STR8583 *gs8583, const BAGHEAD * /*BagHead: not read*/, const char *TmpBuff, int Len,
               const MENUCON *menu, int menuCount) {
    return UnPackWalk<false>(gs8583, TmpBuff, Len, menu, menuCount);
}

int UnRetPackData(STR8583 *gs8583, const BAGHEAD * /*BagHead: not read*/, const char *TmpBuff, int Len,
                  const MENUCON *menu, int menuCount) {
    return UnPackWalk<true>(gs8583, TmpBuff, Len, menu, menuCount);
}
