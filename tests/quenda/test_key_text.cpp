// The key type every copy of a session or static key is held in: a copy is the key's 16
// characters and a terminator, whatever it was made from, and it leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "key_text.h"

using quenda::KeyText;

TEST(KeyText, HoldsSixteenCharactersCopiesThemAndWipesWhenItGoes) {
    const KeyText key("K1k2K3k4K5k6K7k8");
    EXPECT_STREQ(key.c_str(), "K1k2K3k4K5k6K7k8");
    EXPECT_STREQ(KeyText("K1k2K3k4K5k6K7k8 and more").c_str(), "K1k2K3k4K5k6K7k8") << "cut to the wire's length";
    // Read no further than 16 characters: a record's member need not be terminated.
    const char unterminated[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    EXPECT_STREQ(KeyText(unterminated).c_str(), "ABCDEFGHIJKLMNOP");
    // A shorter text leaves zeros behind it, so equal keys compare equal byte for byte.
    KeyText shorter("K1k2");
    EXPECT_TRUE(shorter == KeyText("K1k2\0garbage"));
    EXPECT_FALSE(shorter == key);
    EXPECT_TRUE(KeyText() == KeyText(""));

    KeyText copy(key);
    EXPECT_TRUE(copy == key);
    shorter = key;
    EXPECT_TRUE(shorter == key);
    const KeyText& same = shorter;
    shorter = same;  // assigned itself, it keeps itself
    EXPECT_STREQ(shorter.c_str(), "K1k2K3k4K5k6K7k8");

    // Gone, it leaves zeros where it was: its destructor's wipe is one the compiler keeps.
    alignas(KeyText) unsigned char place[sizeof(KeyText)];
    std::memset(place, 0xEE, sizeof place);
    KeyText* held = new (place) KeyText(key);
    ASSERT_EQ(std::memcmp(place, "K1k2K3k4K5k6K7k8", 16), 0);
    held->~KeyText();
    for (unsigned char b : place) EXPECT_EQ(b, 0) << "a byte of the key stayed";
}
