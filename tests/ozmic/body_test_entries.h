// Ways into the message-body code that only tests take: one field unpacked at a time, and a
// body packed from a given table and catalogue (where a made-up code shows the walks'
// limits). The library itself unpacks whole bodies only (UnPackData) and packs from the
// record and the real catalogue only (Pack); these go through the same field check
// (ReadField), store (StoreField) and pack walk (PackWalk).
#ifndef OZMIC_TESTS_BODY_TEST_ENTRIES_H
#define OZMIC_TESTS_BODY_TEST_ENTRIES_H

#include <stdint.h>

#include "bodywalk.h"
#include "dllproc.h"

namespace body_test_entries {

// One field from the front of the remaining body, checked as the body walk checks it, then
// stored.
inline int TakeField(int32_t dataType, int32_t width, const char* InPut, char* member, int* iLastLen) {
    if (InPut == nullptr) return -1;
    int size = 0, found = 0, limit = 0;
    if (ReadField(InPut, *iLastLen, dataType, width, &size, &found, &limit) != BW_OK) return -1;
    StoreField(dataType, InPut + 1, size - 1, member);
    *iLastLen -= size;
    return 0;
}

}  // namespace body_test_entries

// Unpackers read one field from the front of InPut, which holds *iLastLen more bytes of
// body, store its value and lower *iLastLen by the bytes read; the caller advances InPut by
// the same amount. They return -1, storing nothing, when the field runs past the body or its
// value is too long for where it goes (FieldValueLimit: a text for a member of iWidth bytes,
// 10 digits for a 32-bit number, 6 for a 16-bit one).
inline int UnPackStrPkg(const char* InPut, char* OutPut, int* iLastLen, int iWidth) {
    return body_test_entries::TakeField(DT_TEXT, iWidth, InPut, OutPut, iLastLen);
}

// The length byte is not examined.
inline int UnPackCharPkg(const char* InPut, char* OutPut, int* iLastLen) {
    return body_test_entries::TakeField(DT_CHAR, 1, InPut, OutPut, iLastLen);
}

inline int UnPackIntPkg(const char* InPut, uint32_t* OutPut, int* iLastLen) {
    return body_test_entries::TakeField(DT_UINT32, sizeof *OutPut, InPut, reinterpret_cast<char*>(OutPut), iLastLen);
}

// The low 16 bits are kept.
inline int UnPackShortPkg(const char* InPut, uint16_t* OutPut, int* iLastLen) {
    return body_test_entries::TakeField(DT_UINT16, sizeof *OutPut, InPut, reinterpret_cast<char*>(OutPut), iLastLen);
}

// The pack walk over a table and a catalogue of the caller's: the fields of PackCon's
// record, as gs8583's code's request (answer) list in `menu` names them, appended to Obuff
// (BODY_MAX bytes) at *len. On -1 *len is unchanged; for an unknown code nothing is written.
inline int PackData(const STR8583* gs8583, const PACKCON* PackCon, const MENUCON* menu, char* Obuff, int* len,
                    int menuCount = MENU_COUNT) {
    return PackWalk<false>(gs8583, PackCon, menu, menuCount, Obuff, len);
}

inline int RetPackData(const STR8583* gs8583, const PACKCON* PackCon, const MENUCON* menu, char* Obuff, int* len,
                       int menuCount = MENU_COUNT) {
    return PackWalk<true>(gs8583, PackCon, menu, menuCount, Obuff, len);
}

#endif
