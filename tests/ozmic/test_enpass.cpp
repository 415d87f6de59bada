// Password and short-string ciphers: the hex arithmetic both ends share, en_pwd's block and
// key, depassword's reading of short and spaced input, the call into the outside _DES, and
// the short-string cipher's round trip and exact output lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "deskey.h"
#include "enpass.h"
#include "hexform.h"
#include "keymaterial.h"
#include "ozmic.h"

namespace {

const unsigned char* U(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
std::string S(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

TEST(Hextodec, DecodesPairsWithTheSharedArithmetic) {
    struct Case {
        const char* in;
        std::string want;
    } cases[] = {
        {"0123456789ABCDEF", Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF})},
        {"0a0A0f0Fa0A0ffFF", Bytes({0x0A, 0x0A, 0x0F, 0x0F, 0xA0, 0xA0, 0xFF, 0xFF})},
        // Not hex: code minus '0', four bits: 'G' 23 -> 7, ' ' -16 -> 0, 'z' 74 -> 10, '/' -1 -> 15.
        {"G0 0z0/0GGzz  //", Bytes({0x70, 0x00, 0xA0, 0xF0, 0x77, 0xAA, 0x00, 0xFF})},
        // A terminator ends the text: the rest counts as '0'.
        {"ABC", Bytes({0xAB, 0xC0, 0, 0, 0, 0, 0, 0})},
        {"", Bytes({0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        unsigned char out[9];
        std::memset(out, 0xEE, sizeof out);
        hextodec(c.in, out);
        EXPECT_EQ(c.want, S(out, 8)) << c.in;
        EXPECT_EQ(0xEE, out[8]);
    }
    // Sixteen characters and no terminator, in a block of exactly that size.
    std::vector<char> exact(16, 'F');
    unsigned char out[8];
    hextodec(exact.data(), out);
    EXPECT_EQ(std::string(8, '\xFF'), S(out, 8));
}

TEST(Hextodec, StepsMatchTheirContract) {
    EXPECT_EQ(10, hdtob('a'));
    EXPECT_EQ(15, hdtob('F'));
    EXPECT_EQ(-16, hdtob(' '));
    char bits[5] = {};
    htob(-16 + 5, bits);  // low four bits of -11: 0101
    EXPECT_STREQ("0101", bits);
    EXPECT_EQ(0x8F, btoc("1000z1x1"));  // any character but '0' is a one
    char seed[18];
    std::memset(seed, 0xEE, sizeof seed);
    GetSSeed(seed);
    EXPECT_STREQ(OZMIC_SHORT_STRING_SEED, seed);
    EXPECT_EQ('\xEE', seed[17]);
}

// en_pwd's block: six characters filled on the left with '0', the suffix, byte i + i.
std::string PreparedBlock(const char* pw) {
    std::string six(pw, std::min<size_t>(6, std::strlen(pw)));
    six.insert(0, 6 - six.size(), '0');
    std::string b = six + OZMIC_PASSWORD_SUFFIX;
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(b[i] + i);
    return b;
}

std::string Hex2(const std::string& bytes) {
    std::string s;
    for (unsigned char b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%2X", b);
        s += two;
    }
    return s;
}

TEST(EnPwd, PreparesTheFilledBlockAndTheFoldedKey) {
    std::string fold;
    for (int i = 0; i < 8; ++i) fold += static_cast<char>(OZMIC_PASSWORD_CODE_KEY[i] | OZMIC_PASSWORD_CODE_KEY[i + 8]);
    for (const char* pw : {"abc", "", "abcdefgh", "123456", "9"}) {
        unsigned char block[18], key[18];
        std::memset(block, 0xEE, sizeof block);
        std::memset(key, 0xEE, sizeof key);
        ozmic::PreparePassword(U(pw), key, block);
        EXPECT_EQ(Hex2(PreparedBlock(pw)) + '\0', S(block, 17)) << pw;
        EXPECT_EQ(Hex2(fold) + '\0', S(key, 17));
        EXPECT_EQ(0xEE, block[17]);
        EXPECT_EQ(0xEE, key[17]);
    }
    // Raised by position: the same character five places apart differs by five.
    unsigned char block[17], key[17], bytes[8];
    ozmic::PreparePassword(U("a0000a"), key, block);
    ozmic::HexToBytesLenient(reinterpret_cast<char*>(block), 16, bytes);
    EXPECT_EQ(5, bytes[5] - bytes[0]);
}

// The older enpassword written twice is what depassword reads; spaces are its small bytes.
std::string OlderTwice(const char* pw) {
    unsigned char out[17];
    ozmic::EnpasswordInside(U(pw), out);
    return S(out, 16) + S(out, 16);
}

TEST(Depassword, UndoesTheOlderFormSpacesIncluded) {
    int spaced = 0;
    for (int n = 0; n < 3000; ++n) {
        char pw[8];
        std::snprintf(pw, sizeof pw, "%06d", n);
        std::string in = OlderTwice(pw);
        const bool hasSpace = in.find(' ') != std::string::npos;
        if (n > 20 && !hasSpace) continue;
        spaced += hasSpace;
        std::vector<unsigned char> buf(in.begin(), in.end());
        buf.push_back(0);
        unsigned char out[17];
        std::memset(out, 0xEE, sizeof out);
        ozmic::DecodePassword(buf.data(), out);
        const std::string filled = std::string(pw) + OZMIC_PASSWORD_SUFFIX;
        EXPECT_EQ(filled + filled, S(out, 16)) << pw;
        EXPECT_EQ(0xEE, out[16]);
        for (char& c : in)
            if (c == ' ') c = '0';
        EXPECT_EQ(in, S(buf.data(), 32)) << "spaces become '0' in the caller's buffer";
        if (spaced >= 3) break;
    }
    EXPECT_EQ(3, spaced);
}

TEST(Depassword, EmptyAndShortInput) {
    unsigned char empty[1] = {0}, out[16];
    std::memset(out, 0xEE, sizeof out);
    ozmic::DecodePassword(empty, out);
    EXPECT_EQ(std::string(4, '\0') + std::string(12, '\xEE'), S(out, 16));

    // Fewer than 32 characters, in a block of exactly their size: read to the terminator,
    // the missing characters count as '0'.
    const std::string full = OlderTwice("abc123");
    for (size_t n : {1u, 15u, 16u, 17u, 31u}) {
        std::vector<unsigned char> exact(full.begin(), full.begin() + static_cast<long>(n));
        exact.push_back(0);
        std::string padded = full.substr(0, n) + std::string(32 - n, '0');
        std::vector<unsigned char> ref(padded.begin(), padded.end());
        ref.push_back(0);
        unsigned char a[16], b[16];
        ozmic::DecodePassword(exact.data(), a);
        ozmic::DecodePassword(ref.data(), b);
        EXPECT_EQ(S(b, 16), S(a, 16)) << n;
    }
}

// The current enpassword hands the outside library exactly this call: mode 1, the six
// characters and two spaces, the decoded password key.
struct DesCall {
    int calls = 0, mode = -1;
    std::string block, key;
} g_call;

int FakeDes(int mode, char* in, char* key, char* out) {
    ++g_call.calls;
    g_call.mode = mode;
    g_call.block.assign(in, 8);
    g_call.key.assign(key, 8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(i == 0 ? 0x05 : 0xA0 + i);
    return 0;
}

TEST(Enpassword, CallsTheOutsideDesWithBlockAndKey) {
    std::string key;
    for (int i = 0; i < 8; ++i)
        key += static_cast<char>(std::stoul(std::string(OZMIC_PASSWORD_KEY + 2 * i, 2), nullptr, 16));
    struct Case {
        const char* pw;
        std::string block;
    } cases[] = {{"123456", "123456  "},
                 {"12345678", "123456  "},
                 {"ab", std::string("ab\0\0\0\0  ", 8)},
                 {"", std::string("\0\0\0\0\0\0  ", 8)}};
    for (const auto& c : cases) {
        g_call = DesCall{};
        unsigned char out[18];
        std::memset(out, 0xEE, sizeof out);
        ozmic::EnpasswordThrough(&FakeDes, U(c.pw), out);
        EXPECT_EQ(1, g_call.calls);
        EXPECT_EQ(1, g_call.mode);
        EXPECT_EQ(c.block, g_call.block) << c.pw;
        EXPECT_EQ(key, g_call.key);
        EXPECT_EQ(std::string("05A1A2A3A4A5A6A7") + '\0', S(out, 17));  // "%0.2X": 0x05 is "05"
        EXPECT_EQ(0xEE, out[17]);
    }
    // Without the outside entry there is no password text, rather than a wrong one.
    unsigned char out[17];
    std::memset(out, 0xEE, sizeof out);
    ozmic::EnpasswordThrough(nullptr, U("123456"), out);
    EXPECT_EQ(std::string(17, '\0'), S(out, 17));
}

TEST(ShortString, RoundTripsAnySixteenBytesWithExactLengths) {
    std::mt19937 rng(16);
    std::vector<std::string> inputs = {std::string(16, '\0'), std::string(16, '\xFF'), "0123456789abcdef",
                                       std::string("ab\0cdefghijklmno", 16)};
    for (int i = 0; i < 20; ++i) {
        std::string s(16, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        inputs.push_back(s);
    }
    for (const std::string& in : inputs) {
        char hex[33], back[17];
        std::memset(hex, 0xEE, sizeof hex);
        std::memset(back, 0xEE, sizeof back);
        ASSERT_EQ(0, CsEncrypt(in.data(), hex));
        EXPECT_EQ('\xEE', hex[32]);
        const std::string text(hex, 32);
        EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789ABCDEF"));
        ASSERT_EQ(0, CsDecrypt(hex, back));
        EXPECT_EQ(in, std::string(back, 16));
        EXPECT_EQ('\xEE', back[16]);
        // Lower-case hex reads the same.
        for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(0, CsDecrypt(hex, back));
        EXPECT_EQ(in, std::string(back, 16));
    }
    char buf[33];
    EXPECT_EQ(-1, CsEncrypt(nullptr, buf));
    EXPECT_EQ(-1, CsDecrypt(buf, nullptr));
}

}  // namespace
