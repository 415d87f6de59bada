// Static and dynamic keys. Expected values are computed here from the key material macros,
// with the engine's single DES (checked against OpenSSL in its own tests) and printf's
// formats, so any site's key settings pass and a different derivation does not.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "createdynamickey.h"
#include "deskey.h"
#include "keymaterial.h"
#include "ozmic.h"

namespace {

// The tests derive each key a second time, step by step, and compare it with what CreateStaticKey
// and CreateDynamicKey write. The dynamic tests depend on the static side, since the text of a
// static key, spaces included, is the second input of CreateDynamicKey. The date is the third
// input: the DynamicKey fixture installs FakeDate as its source, so a test picks the day by
// assigning g_fakeDate before the call. Output buffers are often prefilled with 0xEE to show
// exactly how many bytes were written.
const unsigned char* U(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

std::string ExpectedStaticKey(const unsigned char* seed) {
    CDesKey k;
    k.deskey(U(OZMIC_STATIC_DES_KEY), CDesKey::EN0);
    unsigned char r[8];
    k.des(seed, r);
    std::string s;
    for (unsigned char b : r) {
        char two[3];
        // The width without a leading zero pads with a space, so byte 0x0A becomes " A" and not
        // "0A". The dynamic key below uses "%02X" instead, and the two must not be swapped.
        std::snprintf(two, sizeof two, "%2X", b);
        s += two;
    }
    return s;
}

TEST(StaticKey, SmallBytesAreASpaceAndOneDigit) {
    // A result byte is below 0x10 about once in 16, and a seed gives eight bytes, so roughly every
    // second seed has one. The limit of 200 seeds only keeps a broken derivation from looping on.
    int withSmallByte = 0;
    for (int n = 0; n < 200 && withSmallByte < 5; ++n) {
        char seed[9];
        std::snprintf(seed, sizeof seed, "S%07d", n);
        // The buffer holds 16 characters, the terminator and one guard byte that must still be
        // 0xEE afterwards.
        unsigned char key[18];
        std::memset(key, 0xEE, sizeof key);
        CreateStaticKey(U(seed), key);
        ASSERT_EQ(0, key[16]);
        ASSERT_EQ(0xEE, key[17]) << "wrote past the terminator";
        const std::string text(reinterpret_cast<char*>(key), 16);
        ASSERT_EQ(ExpectedStaticKey(U(seed)), text) << seed;
        for (int i = 0; i < 16; i += 2) {
            if (text[i] != ' ') continue;
            ++withSmallByte;
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                        !std::islower(static_cast<unsigned char>(text[i + 1])));
        }
    }
    EXPECT_EQ(5, withSmallByte) << "no seed with a DES result byte below 0x10 found";
}

TEST(StaticKey, OnlyTheFirstEightSeedBytesCount) {
    unsigned char a[17], b[17], c[17];
    CreateStaticKey(U("abcdefgh"), a);
    CreateStaticKey(U("abcdefgh-and-more"), b);
    // This seed differs from the first only in its eighth character, the last one that counts.
    CreateStaticKey(U("abcdefgi"), c);
    EXPECT_EQ(0, std::memcmp(a, b, 17));
    EXPECT_NE(0, std::memcmp(a, c, 16));
}

// ---- dynamic key ---------------------------------------------------------------------------

plat::LocalTime g_fakeDate{2024, 2, 29};
// The global is read at each call, so a test can change the date without installing the source
// again.
plat::LocalTime FakeDate() { return g_fakeDate; }

class DynamicKey : public testing::Test {
protected:
    void SetUp() override { ozmic::SetLocalDateSource(&FakeDate); }
    // The null pointer brings back the default source; without this, tests that run later would
    // still see the fake date.
    void TearDown() override { ozmic::SetLocalDateSource(nullptr); }
};

// The documented derivation: key = the static key text read back as 8 hex bytes (space = 0),
// block = (mixing code AND "%04d%02d%02d" date) XOR seed, output "%02X".
std::string ExpectedDynamicKey(const char* seed, const char* staticKey, plat::LocalTime d) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", d.year, d.month, d.day);
    unsigned char block[8], key[8];
    for (int i = 0; i < 8; ++i) {
        block[i] = static_cast<unsigned char>((OZMIC_DATE_MIX_CODE[i] & date[i]) ^ seed[i]);
        std::string pair(staticKey + 2 * i, 2);
        // Spaces become zeros before the conversion because stoul skips leading blanks and stops
        // at trailing ones: "A " would give 10 instead of 0xA0.
        for (char& ch : pair)
            if (ch == ' ') ch = '0';
        key[i] = static_cast<unsigned char>(std::stoul(pair, nullptr, 16));
    }
    CDesKey k;
    k.deskey(key, CDesKey::EN0);
    unsigned char r[8];
    k.des(block, r);
    std::string s;
    for (unsigned char b : r) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        s += two;
    }
    return s;
}

TEST_F(DynamicKey, SixteenHexDigitsStableForADateAndNoTerminator) {
    unsigned char staticKey[17];
    CreateStaticKey(U("seed0001"), staticKey);
    const plat::LocalTime dates[] = {{2024, 2, 29}, {1999, 12, 31}, {2038, 1, 19}, {2003, 2, 19}};
    for (const plat::LocalTime& d : dates) {
        g_fakeDate = d;
        unsigned char a[17], b[17];
        std::memset(a, 0xEE, sizeof a);
        CreateDynamicKey(U("seed0001"), staticKey, a);
        CreateDynamicKey(U("seed0001"), staticKey, b);
        // No terminator is written, so a caller must add one before using the key as a C string;
        // the text below is built with an explicit length of 16.
        EXPECT_EQ(0xEE, a[16]);
        const std::string text(reinterpret_cast<char*>(a), 16);
        EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789ABCDEF")) << text;
        EXPECT_EQ(0, std::memcmp(a, b, 16));
        EXPECT_EQ(ExpectedDynamicKey("seed0001", reinterpret_cast<char*>(staticKey), d), text);
    }
}

TEST_F(DynamicKey, StaticKeyIsReadUpToItsTerminatorOnly) {
    // A short key text in a block of exactly its size: the missing characters count as '0'.
    const char shortKey[] = "12AB";
    // The heap block is just the four characters and their terminator, so a sanitizer build
    // reports a read past it. The key bytes come out as 0x12, 0xAB and six zeros.
    std::vector<unsigned char> exact(shortKey, shortKey + sizeof shortKey);
    unsigned char a[16], b[16];
    CreateDynamicKey(U("seed0002"), exact.data(), a);
    CreateDynamicKey(U("seed0002"), U("12AB000000000000"), b);
    EXPECT_EQ(0, std::memcmp(a, b, 16));
}

TEST(LocalDate, DefaultsToTheCLibrarysLocalTime) {
    ozmic::SetLocalDateSource(nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {  // once more if midnight passed between
        const plat::LocalTime d = ozmic::LocalDateNow();
        const std::time_t now = std::time(nullptr);
        const std::tm* tm = std::localtime(&now);
        // The C library counts years from 1900 and months from 0, while LocalTime holds the
        // calendar numbers.
        if (d.year == tm->tm_year + 1900 && d.month == tm->tm_mon + 1 && d.day == tm->tm_mday) return;
    }
    ADD_FAILURE() << "the default date is not localtime's";
}

TEST(Dkchange, AndsCodeWithDateThenXorsSeed) {
    // In numbers, 0x33 AND 0x35 is 0x31, and XOR with 0x61 gives 0x50. Doing the XOR first would
    // give a different byte.
    EXPECT_EQ(static_cast<char>(('3' & '5') ^ 'a'), dkchange('3', '5', 'a'));
    EXPECT_EQ(static_cast<char>(0x80), dkchange('\xFF', '\x80', '\0'));
    EXPECT_EQ('\0', dkchange('\0', '9', '\0'));
}

}  // namespace
