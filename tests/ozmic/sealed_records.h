// Records for the sealing tests: every member filled, so a member that travels when it
// should not (or does not when it should) shows up in one comparison of 1500 bytes.
#ifndef TESTS_OZMIC_SEALED_RECORDS_H
#define TESTS_OZMIC_SEALED_RECORDS_H

#include <cstdint>
#include <cstring>
#include <random>

#include "initMenu.h"
#include "initpk.h"
#include "str8583.h"

namespace sealed {

// Two session-key-like texts that differ in every byte's key bits.
inline const char kKey[17] = "7F3A91C4E2B8065D";
inline const char kOtherKey[17] = "C41E07A9B36F2D58";

// Every member holds a value: numbers random over their full range, characters any non-zero
// byte, texts of width - 1 bytes (1..255) and their terminator.
inline void FillAll(STR8583& rec, const char* code, std::mt19937& rng) {
    std::memset(&rec, 0, sizeof rec);
    char* base = reinterpret_cast<char*>(&rec);
    std::uniform_int_distribution<int> nonzero(1, 255);
    for (int p = 1; p < FIELD_COUNT; ++p) {
        const FIELDDEF& d = FieldDef[p];
        char* m = base + d.Offset;
        switch (d.DataType) {
        case DT_UINT32: {
            const uint32_t v = static_cast<uint32_t>(rng()) | 1u;
            std::memcpy(m, &v, sizeof v);
            break;
        }
        case DT_UINT16: {
            const uint16_t v = static_cast<uint16_t>(rng() | 1u);
            std::memcpy(m, &v, sizeof v);
            break;
        }
        case DT_CHAR: *m = static_cast<char>(nonzero(rng)); break;
        case DT_TEXT:
            for (int i = 0; i < d.Width - 1; ++i) m[i] = static_cast<char>(nonzero(rng));
            break;
        }
    }
    std::memcpy(rec.TrCd, code, 5);
}

// What the receiver must hold: the listed members as sent, every other byte zero.
inline STR8583 Listed(const STR8583& sent, const int32_t* list) {
    STR8583 want;
    std::memset(&want, 0, sizeof want);
    for (int i = 0; i < MENU_LIST_SIZE && list[i] != 0; ++i) {
        const FIELDDEF& d = FieldDef[list[i]];
        std::memcpy(reinterpret_cast<char*>(&want) + d.Offset, reinterpret_cast<const char*>(&sent) + d.Offset,
                    static_cast<size_t>(d.Width));
    }
    return want;
}

inline bool AllZero(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace sealed

#endif
