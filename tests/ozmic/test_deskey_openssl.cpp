// CDesKey against OpenSSL's DES, an implementation written independently of ours.
// Native builds only: elsewhere this compiles to an empty test program.
#if defined(CC_HAVE_OPENSSL) && __has_include(<openssl/des.h>)
#define OPENSSL_SUPPRESS_DEPRECATED  // the single-DES API is deprecated, not gone
#include <openssl/des.h>

#include "deskey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Holds one OpenSSL key schedule, built in the constructor and used for both directions; run
// overwrites the block it is given with the result.
struct Oracle {
    DES_key_schedule ks;
    explicit Oracle(const unsigned char* key8) {
        DES_cblock k;
        std::memcpy(k, key8, 8);
        // The unchecked call takes any eight bytes. The checked one refuses wrong parity and known
        // weak keys, and most random keys have wrong parity.
        DES_set_key_unchecked(&k, &ks);
    }
    void run(unsigned char* block, int enc) {
        DES_cblock in, out;
        std::memcpy(in, block, 8);
        DES_ecb_encrypt(&in, &out, &ks, enc);
        std::memcpy(block, out, 8);
    }
};

TEST(DesAgainstOpenSsl, SingleDesOnRandomKeysAndBlocks) {
    std::mt19937_64 rng(20030219);
    for (int trial = 0; trial < 2000; ++trial) {
        unsigned char key[8], block[8], ours[8], theirs[8];
        for (auto& b : key) b = static_cast<unsigned char>(rng());
        for (auto& b : block) b = static_cast<unsigned char>(rng());
        Oracle o(key);
        CDesKey k;
        // Both directions start from the same random block, so decryption is compared in its own
        // right and not as the undoing of encryption.
        for (int enc : {DES_ENCRYPT, DES_DECRYPT}) {
            // k is reused for the second direction, so this call has to replace the whole schedule
            // left by the first.
            k.deskey(key, enc == DES_ENCRYPT ? CDesKey::EN0 : CDesKey::DE1);
            k.des(block, ours);
            std::memcpy(theirs, block, 8);
            o.run(theirs, enc);
            ASSERT_EQ(0, std::memcmp(ours, theirs, 8)) << "trial " << trial << " enc " << enc;
        }
    }
}

TEST(DesAgainstOpenSsl, DoubleBlockIsTheComposedSingleDesPasses) {
    std::mt19937_64 rng(20020516);
    for (int trial = 0; trial < 1000; ++trial) {
        unsigned char key[16], in[16], ours[16], theirs[16];
        for (auto& b : key) b = static_cast<unsigned char>(rng());
        for (auto& b : in) b = static_cast<unsigned char>(rng());
        Oracle k1(key), k2(key + 8);
        for (short mode : {CDesKey::EN0, CDesKey::DE1}) {
            // Mode 0: E K1, D K2, E K1; mode 1: D K1, E K2, D K1 — each pass on both
            // halves, bytes 4-7 and 8-11 exchanged between passes.
            const int outer = mode == CDesKey::EN0 ? DES_ENCRYPT : DES_DECRYPT;
            const int inner = mode == CDesKey::EN0 ? DES_DECRYPT : DES_ENCRYPT;
            // The reference works on a copy, because D2des still needs the original input
            // afterwards.
            std::memcpy(theirs, in, 16);
            // With bytes numbered 0 to 15, one exchange gives the order 0-3, 8-11, 4-7, 12-15, so
            // each block of the next pass takes one half from each block of the last. No exchange
            // follows the third pass.
            auto exchange = [&] {
                unsigned char t[4];
                std::memcpy(t, theirs + 4, 4);
                std::memcpy(theirs + 4, theirs + 8, 4);
                std::memcpy(theirs + 8, t, 4);
            };
            k1.run(theirs, outer);
            k1.run(theirs + 8, outer);
            exchange();
            k2.run(theirs, inner);
            k2.run(theirs + 8, inner);
            exchange();
            k1.run(theirs, outer);
            k1.run(theirs + 8, outer);

            CDesKey k;
            k.des2key(key, mode);
            k.D2des(in, ours);
            ASSERT_EQ(0, std::memcmp(ours, theirs, 16)) << "trial " << trial << " mode " << mode;
        }
    }
}

}  // namespace
#endif
