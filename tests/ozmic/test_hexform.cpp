// The hex forms shared by the library and the tools: the two ways a byte is written, the
// expansion in place, the strict digit reading that refuses what is not hex and the lenient
// one that reads every character.
#include "hexform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(HexForm, WritesBothFormsOfAByte) {
    const unsigned char bytes[] = {0x00, 0x0F, 0x10, 0xA5, 0xFF};
    char two[10], padded[10];
    ozmic::HexText02(bytes, sizeof bytes, two);
    ozmic::HexText2(bytes, sizeof bytes, padded);
    EXPECT_EQ("000F10A5FF", std::string(two, 10));
    EXPECT_EQ(" 0 F10A5FF", std::string(padded, 10));  // as "%2X": a space for a small byte
}

TEST(HexForm, DigitValueRefusesWhatIsNotHex) {
    const std::string digits = "0123456789abcdefABCDEF";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(values[i], ozmic::HexDigitValue(digits[i])) << digits[i];
    for (char c : std::string("gG/:@` \0\xff", 10)) EXPECT_EQ(-1, ozmic::HexDigitValue(c)) << int(c);
}

TEST(HexForm, ExpandsInPlaceWithoutATerminator) {
    const unsigned char bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xA5, 0xFF, 0x3C};
    char inPlace[16];
    std::memset(inPlace, '#', sizeof inPlace);
    std::memcpy(inPlace, bytes, sizeof bytes);
    ozmic::HexText02(reinterpret_cast<unsigned char*>(inPlace), sizeof bytes, inPlace);
    EXPECT_EQ("00017F80A5FF3C##", std::string(inPlace, 16));

    char untouched[2] = {'x', 'y'};
    ozmic::HexText02(bytes, 0, untouched);
    EXPECT_EQ('x', untouched[0]);
}

TEST(HexForm, LenientReadingDecodesPairsOfAnyCharacters) {
    struct Case {
        const char* text;
        unsigned count;
        std::vector<unsigned char> bytes;
    };
    // clang-format off
    const Case cases[] = {
        {"00017F80A5FF3C", 14, {0x00, 0x01, 0x7F, 0x80, 0xA5, 0xFF, 0x3C}},
        {"00017f80a5ff3c", 14, {0x00, 0x01, 0x7F, 0x80, 0xA5, 0xFF, 0x3C}},  // lower case alike
        {"ABC", 3, {0xAB}},                                                  // odd count: last ignored
        {"1", 1, {}},
        {"", 0, {}},
        // Not hex digits: above '9' counts as upper case minus 55, otherwise the low nibble.
        {"G0:; 7", 6, {0x00, 0x34, 0x07}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[8];
        std::memset(out, 0xEE, sizeof out);
        ozmic::HexToBytesLenient(c.text, c.count, out);
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(c.bytes[i], out[i]) << "byte " << i;
        for (size_t i = c.bytes.size(); i < sizeof out; ++i) EXPECT_EQ(0xEE, out[i]) << "byte " << i;
    }
}

}  // namespace
