// The texts shown to operators are compiled to GB2312 bytes; iconv is the reference.
#include <gtest/gtest.h>
#include <cstring>
#include "gb2312_expected.h"

extern "C" const char cc_charset_sample[];

TEST(Charset, LiteralsAreCompiledToGb2312) {
    ASSERT_EQ(std::strlen(cc_charset_sample), sizeof(kExpectedGb2312));
    EXPECT_EQ(0, std::memcmp(cc_charset_sample, kExpectedGb2312, sizeof(kExpectedGb2312)));
}
