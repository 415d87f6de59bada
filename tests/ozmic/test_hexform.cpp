// The hex forms shared by the library and the tools: the two ways a byte is written, and the
// strict digit reading that refuses what is not hex.
#include "hexform.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
