// The one bounded text copy (platform/copytext.h): what is cut, where the zero byte goes, and
// what is left of the buffer after it. And the one form of a byte shown escaped
// (platform/escape.h), for each reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/copytext.h"
#include "platform/escape.h"

namespace {

TEST(CopyText, CutsToTheBufferAndAlwaysEnds) {
    struct Case {
        const char* text;
        std::size_t len;   // bytes of text to copy
        std::size_t size;  // of the buffer
        std::string want;  // the buffer's bytes afterwards, '#' where nothing was written
        std::size_t copied;
    };
    // clang-format off
    const Case cases[] = {
        {"abc", 3, 8, std::string("abc\0####", 8), 3},
        {"abc", 3, 4, std::string("abc\0", 4), 3},
        {"abcd", 4, 4, std::string("abc\0", 4), 3},   // one byte is the terminator's
        {"abc", 3, 1, std::string("\0", 1), 0},
        {"abc", 3, 0, "", 0},                         // nothing written at all
        {"a\0c", 3, 8, std::string("a\0c\0####", 8), 3},  // len counts, not a zero byte
        {"", 0, 3, std::string("\0##", 3), 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.len) + " bytes into " + std::to_string(c.size));
        char out[9];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(plat::copy_text(out, c.size, c.text, c.len), c.copied);
        EXPECT_EQ(std::string(out, c.size), c.want);
        EXPECT_EQ(out[c.size], '#');

        std::memset(out, '#', sizeof out);
        EXPECT_EQ(plat::fill_text(out, c.size, c.text, c.len), c.copied);
        std::string filled = c.want;
        for (std::size_t i = c.size > 0 ? c.copied : 0; i < filled.size(); ++i) filled[i] = '\0';
        EXPECT_EQ(std::string(out, c.size), filled) << "zero bytes to the end";
        EXPECT_EQ(out[c.size], '#');
    }
}

TEST(CopyText, MemberEndsAtItsWidthOrItsZeroByte) {
    const char member[6] = {'1', '0', '1', '0', 'X', 'Y'};  // no terminator
    char code[5];
    EXPECT_EQ(plat::copy_member(code, member, 4), 4u);
    EXPECT_STREQ(code, "1010");
    char small[3];
    EXPECT_EQ(plat::copy_member(small, member, 4), 2u);
    EXPECT_STREQ(small, "10");
    const char shorter[6] = {'4', '4', '\0', 'Z', 'Z', 'Z'};
    EXPECT_EQ(plat::copy_member(code, shorter, 6), 2u);
    EXPECT_STREQ(code, "44");
    EXPECT_EQ(plat::text_length(shorter, 1), 1u);
}

TEST(EscapeByte, EachReaderKeepsItsBytesAndSeesTheRestAsHex) {
    struct Case {
        unsigned char byte;
        const char* text;   // as a text reader sees it
        const char* exact;  // as a reader of exact bytes sees it
    };
    const Case cases[] = {
        {0x00, "\\x00", "\\x00"}, {0x0A, "\\x0A", "\\x0A"}, {0x1F, "\\x1F", "\\x1F"}, {' ', " ", " "},
        {'A', "A", "A"},          {'~', "~", "~"},          {'\\', "\\", "\\x5C"},    {'"', "\"", "\\x22"},
        {0x7F, "\\x7F", "\\x7F"}, {0x80, "\x80", "\\x80"},  {0xB0, "\xB0", "\\xB0"},  {0xFF, "\xFF", "\\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        char shown[4];
        std::size_t n = cc_escape_byte(cc_escape_keeps(CC_ESCAPE_TEXT, c.byte), c.byte, shown);
        EXPECT_EQ(std::string(shown, n), c.text);
        n = cc_escape_byte(cc_escape_keeps(CC_ESCAPE_EXACT, c.byte), c.byte, shown);
        EXPECT_EQ(std::string(shown, n), c.exact);
    }
}

}  // namespace
