// CreateStaticKey, CreateDynamicKey: single DES on one 8-byte block, written out as hex.
#include "createdynamickey.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "deskey.h"
#include "hexform.h"
#include "keymaterial.h"
#include "ozmic.h"

namespace ozmic {
namespace {

static_assert(sizeof(OZMIC_STATIC_DES_KEY) == 9, "the static-key DES key text is 8 characters");
static_assert(sizeof(OZMIC_DATE_MIX_CODE) == 9, "the date-mixing code is 8 characters");

plat::LocalTime LibraryLocalDate() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
#if defined(_WIN32)
    // The Windows C library keeps localtime's result per thread.
    const std::tm* p = std::localtime(&now);
    if (p) tm = *p;
#else
    localtime_r(&now, &tm);
#endif
    plat::LocalTime d{};
    d.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    d.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
    d.day = static_cast<std::uint16_t>(tm.tm_mday);
    return d;
}

std::atomic<LocalDateSource> g_dateSource{nullptr};

// Writes n as exactly `width` decimal digits, keeping the low digits ("%04d" would widen a
// year past 9999 and shift the month and day out of the 8 characters that are mixed).
void Digits(int n, int width, char* out) {
    unsigned v = n < 0 ? 0u : static_cast<unsigned>(n);
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

}  // namespace

plat::LocalTime LocalDateNow() noexcept {
    LocalDateSource source = g_dateSource.load(std::memory_order_acquire);
    return source ? source() : LibraryLocalDate();
}

void SetLocalDateSource(LocalDateSource source) noexcept { g_dateSource.store(source, std::memory_order_release); }

}  // namespace ozmic

char dkchange(char tmpcode, char tmptime, char seedkey) noexcept {
    return static_cast<char>((tmpcode & tmptime) ^ seedkey);
}

extern "C" CC_EXPORT void CreateStaticKey(const unsigned char* SeedKey, unsigned char* StaticKey) {
    if (!SeedKey || !StaticKey) return;
    CDesKey k;
    k.deskey(reinterpret_cast<const unsigned char*>(OZMIC_STATIC_DES_KEY), CDesKey::EN0);
    unsigned char result[8];
    k.des(SeedKey, result);
    char text[17] = {};
    ozmic::HexText2(result, 8, text);
    std::memcpy(StaticKey, text, sizeof text);
}

// The DES key of the dynamic key is the 8 bytes that the static key text stands for: each
// pair of characters read back as one hex byte, a space (the "%2X" form of a small byte)
// counting as 0. So all 16 characters count and, for a key made by CreateStaticKey, the key
// is exactly the DES result behind it: the full 56 key bits, where taking the characters
// themselves would leave about three bits per character. Both builds and every peer that
// derives dynamic keys must do the same. The copy stops at a terminator; the missing
// characters count as 0.
extern "C" CC_EXPORT void CreateDynamicKey(const unsigned char* SeedKey, const unsigned char* StaticKey,
                                           unsigned char* DynamicKey) {
    if (!SeedKey || !StaticKey || !DynamicKey) return;

    const plat::LocalTime d = ozmic::LocalDateNow();
    char date[8];
    ozmic::Digits(d.year, 4, date);
    ozmic::Digits(d.month, 2, date + 4);
    ozmic::Digits(d.day, 2, date + 6);

    const char* code = OZMIC_DATE_MIX_CODE;
    unsigned char mixed[8];
    for (int i = 0; i < 8; ++i)
        mixed[i] = static_cast<unsigned char>(dkchange(code[i], date[i], static_cast<char>(SeedKey[i])));

    char keyText[17] = {};
    for (int i = 0; i < 16 && StaticKey[i]; ++i) keyText[i] = static_cast<char>(StaticKey[i]);
    unsigned char key[8];
    ozmic::HexToBytesLenient(keyText, 16, key);

    CDesKey k;
    k.deskey(key, CDesKey::EN0);
    unsigned char result[8];
    k.des(mixed, result);
    ozmic::HexText02(result, 8, reinterpret_cast<char*>(DynamicKey));
}
