// The stand-in 3DES library: _DES against published answers and against CDesKey.
#include "des3.h"
#include "deskey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Each entry serves both directions: encrypting plain under key must give cipher, and decrypting
// cipher must give plain. A short initialiser such as {0} leaves the remaining bytes zero, so that
// plain block is eight zero bytes.
struct Vector {
    unsigned char key[8], plain[8], cipher[8];
};

// From the NIST SP 800-17 tables (variable plaintext, variable key, substitution table)
// and the worked FIPS example key 133457799BBCDFF1.
// clang-format off
const Vector kVectors[] = {
    {{1, 1, 1, 1, 1, 1, 1, 1}, {0x80, 0, 0, 0, 0, 0, 0, 0}, {0x95, 0xF8, 0xA5, 0xE5, 0xDD, 0x31, 0xD9, 0x00}},
    {{1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 1}, {0x16, 0x6B, 0x40, 0xB4, 0x4A, 0xBA, 0x4B, 0xD6}},
    {{0x80, 1, 1, 1, 1, 1, 1, 1}, {0}, {0x95, 0xA8, 0xD7, 0x28, 0x13, 0xDA, 0xA9, 0x4D}},
    {{0x7C, 0xA1, 0x10, 0x45, 0x4A, 0x1A, 0x6E, 0x57},
     {0x01, 0xA1, 0xD6, 0xD0, 0x39, 0x77, 0x67, 0x42},
     {0x69, 0x0F, 0x5B, 0x0D, 0x9A, 0x26, 0x93, 0x9B}},
    {{0x1C, 0x58, 0x7F, 0x1C, 0x13, 0x92, 0x4F, 0xEF},
     {0x30, 0x55, 0x32, 0x28, 0x6D, 0x6F, 0x29, 0x5A},
     {0x63, 0xFA, 0xC0, 0xD0, 0x34, 0xD9, 0xF7, 0x93}},
    {{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1},
     {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
     {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05}},
};
// clang-format on

char* c(unsigned char* p) { return reinterpret_cast<char*>(p); }

TEST(Des3Standin, SingleDesKnownAnswersBothModes) {
    for (const Vector& v : kVectors) {
        // The table is const while c() takes a mutable pointer, so the calls work on a copy.
        // Comparing the copy with v afterwards shows whether a call wrote to its input.
        Vector w = v;
        unsigned char out[8] = {};
        EXPECT_EQ(0, _DES(1, c(w.plain), c(w.key), c(out)));
        EXPECT_EQ(0, std::memcmp(out, v.cipher, 8));
        EXPECT_EQ(0, _DES(0, c(out), c(w.key), c(out)));  // in place
        EXPECT_EQ(0, std::memcmp(out, v.plain, 8));
        EXPECT_EQ(0, std::memcmp(w.plain, v.plain, 8));  // input left alone
    }
}

TEST(Des3Standin, RefusesUnknownModeAndNullPointers) {
    unsigned char key[8] = {1, 1, 1, 1, 1, 1, 1, 1}, in[8] = {}, out[8];
    // The 0xEE fill makes a stray write visible: after all the refused calls, the eight bytes must
    // still hold it.
    std::memset(out, 0xEE, sizeof out);
    for (int mode : {-1, 2, 3}) EXPECT_EQ(-1, _DES(mode, c(in), c(key), c(out)));
    EXPECT_EQ(-1, _DES(1, nullptr, c(key), c(out)));
    EXPECT_EQ(-1, _DES(1, c(in), nullptr, c(out)));
    EXPECT_EQ(-1, _DES(1, c(in), c(key), nullptr));
    EXPECT_EQ(-1, _DES3(5, c(in), c(key), c(out)));
    for (unsigned char b : out) EXPECT_EQ(0xEE, b);
}

TEST(Des3Standin, AgreesWithTheEngineOnRandomBlocks) {
    // The fixed seed makes every run draw the same keys and blocks, so the trial number in a
    // failure message is enough to reproduce it.
    std::mt19937 rng(46);
    for (int trial = 0; trial < 300; ++trial) {
        unsigned char key[16], in[8], ours[8], theirs[8];
        for (auto& b : key) b = static_cast<unsigned char>(rng());
        for (auto& b : in) b = static_cast<unsigned char>(rng());

        CDesKey k;
        k.deskey(key, CDesKey::EN0);
        k.des(in, ours);
        ASSERT_EQ(0, _DES(1, c(in), c(key), c(theirs)));
        ASSERT_EQ(0, std::memcmp(ours, theirs, 8)) << "trial " << trial;
        // The schedule, not des(), sets the direction, so the same object is rekeyed to decrypt.
        // Any eight bytes are a valid cipher block, so in is decrypted directly instead of undoing
        // the encryption above.
        k.deskey(key, CDesKey::DE1);
        k.des(in, ours);
        ASSERT_EQ(0, _DES(0, c(in), c(key), c(theirs)));
        ASSERT_EQ(0, std::memcmp(ours, theirs, 8)) << "trial " << trial;

        // _DES3 is E K1, D K2, E K1 on one block: single DES three times.
        unsigned char step[8];
        // K1 is key[0..7] and K2 is key[8..15]. Two objects hold the two schedules, so e1 can
        // serve the first and third passes without being keyed again.
        CDesKey e1, d2;
        e1.deskey(key, CDesKey::EN0);
        d2.deskey(key + 8, CDesKey::DE1);
        e1.des(in, step);
        d2.des(step, step);
        e1.des(step, step);
        ASSERT_EQ(0, _DES3(1, c(in), c(key), c(theirs)));
        ASSERT_EQ(0, std::memcmp(step, theirs, 8)) << "trial " << trial;
        // Runs in place on the ciphertext just matched with the engine, so getting in back checks
        // the decrypting direction too.
        ASSERT_EQ(0, _DES3(0, c(theirs), c(key), c(theirs)));
        ASSERT_EQ(0, std::memcmp(in, theirs, 8)) << "trial " << trial;
    }
}

}  // namespace
