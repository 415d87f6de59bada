// CDesKey: single DES against the published known-answer tables, the double-block
// transform against single DES composed by hand, and the buffer routine's fill.
#include "deskey.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Block = std::array<unsigned char, 8>;

// Decoding of the test tables, independent of the library's hex routines.
Block hex8(const char* s) {
    // Expects 16 hex digits and checks nothing. Or-ing 0x20 turns an upper-case letter into lower
    // case, so 'F' and 'f' both give 15; two digits make a byte, "95" giving 9 << 4 | 5 = 0x95.
    Block b{};
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(nib(s[2 * i]) << 4 | nib(s[2 * i + 1]));
    return b;
}

// Writes upper-case digits, because results are compared with the tables as text; a failing check
// then prints both sides readably.
std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// One vector, each text being 16 upper-case hex digits. Lower case would decode to the same bytes
// but fail the comparison with what hex() returns.
struct Kat {
    std::string key, plain, cipher;
};

// NIST SP 800-17 / SP 800-20 tables (also the CAVP TECB files), keyed with K1 = K2 = K3.
// Variable plaintext: key 0101010101010101, one plaintext bit set, most significant first.
// clang-format off
const char* const kVarTextCipher[64] = {
    "95F8A5E5DD31D900", "DD7F121CA5015619", "2E8653104F3834EA", "4BD388FF6CD81D4F",
    "20B9E767B2FB1456", "55579380D77138EF", "6CC5DEFAAF04512F", "0D9F279BA5D87260",
    "D9031B0271BD5A0A", "424250B37C3DD951", "B8061B7ECD9A21E5", "F15D0F286B65BD28",
    "ADD0CC8D6E5DEBA1", "E6D5F82752AD63D1", "ECBFE3BD3F591A5E", "F356834379D165CD",
    "2B9F982F20037FA9", "889DE068A16F0BE6", "E19E275D846A1298", "329A8ED523D71AEC",
    "E7FCE22557D23C97", "12A9F5817FF2D65D", "A484C3AD38DC9C19", "FBE00A8A1EF8AD72",
    "750D079407521363", "64FEED9C724C2FAF", "F02B263B328E2B60", "9D64555A9A10B852",
    "D106FF0BED5255D7", "E1652C6B138C64A5", "E428581186EC8F46", "AEB5F5EDE22D1A36",
    "E943D7568AEC0C5C", "DF98C8276F54B04B", "B160E4680F6C696F", "FA0752B07D9C4AB8",
    "CA3A2B036DBC8502", "5E0905517BB59BCF", "814EEB3B91D90726", "4D49DB1532919C9F",
    "25EB5FC3F8CF0621", "AB6A20C0620D1C6F", "79E90DBC98F92CCA", "866ECEDD8072BB0E",
    "8B54536F2F3E64A8", "EA51D3975595B86B", "CAFFC6AC4542DE31", "8DD45A2DDF90796C",
    "1029D55E880EC2D0", "5D86CB23639DBEA9", "1D1CA853AE7C0C5F", "CE332329248F3228",
    "8405D1ABE24FB942", "E643D78090CA4207", "48221B9937748A23", "DD7C0BBD61FAFD54",
    "2FBC291A570DB5C4", "E07C30D7E4E26E12", "0953E2258E8E90A1", "5B711BC4CEEBF2EE",
    "CC083F1E6D9E85F6", "D2FD8867D50D2DFE", "06E7EA22CE92708F", "166B40B44ABA4BD6"};
// clang-format on

// Variable key: plaintext zero, one of the 56 key bits set (parity bits odd).
// clang-format off
const char* const kVarKeyCipher[56] = {
    "95A8D72813DAA94D", "0EEC1487DD8C26D5", "7AD16FFB79C45926", "D3746294CA6A6CF3",
    "809F5F873C1FD761", "C02FAFFEC989D1FC", "4615AA1D33E72F10", "2055123350C00858",
    "DF3B99D6577397C8", "31FE17369B5288C9", "DFDD3CC64DAE1642", "178C83CE2B399D94",
    "50F636324A9B7F80", "A8468EE3BC18F06D", "A2DC9E92FD3CDE92", "CAC09F797D031287",
    "90BA680B22AEB525", "CE7A24F350E280B6", "882BFF0AA01A0B87", "25610288924511C2",
    "C71516C29C75D170", "5199C29A52C9F059", "C22F0A294A71F29F", "EE371483714C02EA",
    "A81FBD448F9E522F", "4F644C92E192DFED", "1AFA9A66A6DF92AE", "B3C1CC715CB879D8",
    "19D032E64AB0BD8B", "3CFAA7A7DC8720DC", "B7265F7F447AC6F3", "9DB73B3C0D163F54",
    "8181B65BABF4A975", "93C9B64042EAA240", "5570530829705592", "8638809E878787A0",
    "41B9A79AF79AC208", "7A9BE42F2009A892", "29038D56BA6D2745", "5495C6ABF1E5DF51",
    "AE13DBD561488933", "024D1FFA8904E389", "D1399712F99BF02E", "14C1D7C1CFFEC79E",
    "1DE5279DAE3BED6F", "E941A33F85501303", "DA99DBBC9A03F379", "B7FC92F91D8E92E9",
    "AE8E5CAA3CA04E85", "9CC62DF43B6EED74", "D863DBB5C59A91A0", "A1AB2190545B91D7",
    "0875041E64C570F7", "5A594528BEBEF1CC", "FCDB3291DE21F0C0", "869EFD7F9F265A09"};
// clang-format on

// Permutation operation: plaintext zero.
// clang-format off
const Kat kPermOp[] = {
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"1007103489988020", "0000000000000000", "0C0CC00C83EA48FD"},
    {"10071034C8980120", "0000000000000000", "83BC8EF3A6570183"},
    {"1046103489988020", "0000000000000000", "DF725DCAD94EA2E9"},
    {"1086911519190101", "0000000000000000", "E652B53B550BE8B0"},
    {"1086911519580101", "0000000000000000", "AF527120C485CBB0"},
    {"5107B01519580101", "0000000000000000", "0F04CE393DB926D5"},
    {"1007B01519190101", "0000000000000000", "C9F00FFC74079067"},
    {"3107915498080101", "0000000000000000", "7CFD82A593252B4E"},
    {"3107919498080101", "0000000000000000", "CB49A2F9E91363E3"},
    {"10079115B9080140", "0000000000000000", "00B588BE70D23F56"},
    {"3107911598080140", "0000000000000000", "406A9A6AB43399AE"},
    {"1007D01589980101", "0000000000000000", "6CB773611DCA9ADA"},
    {"9107911589980101", "0000000000000000", "67FD21C17DBB5D70"},
    {"9107D01589190101", "0000000000000000", "9592CB4110430787"},
    {"1007D01598980120", "0000000000000000", "A6B7FF68A318DDD3"},
    {"1007940498190101", "0000000000000000", "4D102196C914CA16"},
    {"0107910491190401", "0000000000000000", "2DFA9F4573594965"},
    {"0107910491190101", "0000000000000000", "B46604816C0E0774"},
    {"0107940491190401", "0000000000000000", "6E7E6221A4F34E87"},
    {"19079210981A0101", "0000000000000000", "AA85E74643233199"},
    {"1007911998190801", "0000000000000000", "2E5A19DB4D1962D6"},
    {"10079119981A0801", "0000000000000000", "23A866A809D30894"},
    {"1007921098190101", "0000000000000000", "D812D961F017D320"},
    {"100791159819010B", "0000000000000000", "055605816E58608F"},
    {"1004801598190101", "0000000000000000", "ABD88E8B1B7716F1"},
    {"1004801598190102", "0000000000000000", "537AC95BE69DA1E1"},
    {"1004801598190108", "0000000000000000", "AED0F6AE3C25CDD8"},
    {"1002911498100104", "0000000000000000", "B3E35A5EE53E7B8D"},
    {"1002911598190104", "0000000000000000", "61C79C71921A2EF8"},
    {"1002911598100201", "0000000000000000", "E2F5728F0995013C"},
    {"1002911698100101", "0000000000000000", "1AEAC39A61F0A464"}};
// clang-format on

// Substitution table: exercises every S-box entry class.
// clang-format off
const Kat kSubTab[] = {
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09"},
    {"43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A"},
    {"07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088"},
    {"37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A"},
    {"584023641ABA6176", "004BD6EF09176062", "88BF0DB6D70DEE56"},
    {"025816164629B007", "480D39006EE762F2", "A1F9915541020B56"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "6FBF1CAFCFFD0556"},
    {"4FB05E1515AB73A7", "072D43A077075292", "2F22E49BAB7CA1AC"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41"},
    {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"}};
// clang-format on

// Encrypts every vector, decrypts it back in place.
void checkKats(const std::vector<Kat>& table) {
    // The trace names key and plaintext, so a failure points at its table row although all the
    // tables share this loop.
    for (const Kat& t : table) {
        SCOPED_TRACE("key " + t.key + " plain " + t.plain);
        const Block key = hex8(t.key.c_str()), plain = hex8(t.plain.c_str());
        CDesKey k;
        Block out{};
        // The direction is chosen together with the key: des takes no mode, so deskey has to run
        // first with the one wanted.
        k.deskey(key.data(), CDesKey::EN0);
        k.des(plain.data(), out.data());
        EXPECT_EQ(hex(out.data(), 8), t.cipher);
        // The second deskey replaces the schedule of the first in the same object. des then reads
        // and writes the same 8 bytes, so this step also checks that it can work in place.
        k.deskey(key.data(), CDesKey::DE1);
        k.des(out.data(), out.data());
        EXPECT_EQ(hex(out.data(), 8), t.plain);
    }
}

// The vectors with one bit set, most significant first, skipping the parity positions
// when `keyBits` (those bytes hold 01, as in the published keys).
std::vector<std::string> singleBits(bool keyBits) {
    std::vector<std::string> v;
    for (int bit = 0; bit < 64; ++bit) {
        // The lowest bit of each byte is the parity bit. Leaving out those 8 positions gives 56
        // vectors instead of 64.
        if (keyBits && bit % 8 == 7) continue;
        unsigned char b[8] = {};
        if (keyBits) std::memset(b, 0x01, sizeof b);
        // The byte is assigned, not or-ed: for a key, bit 8 turns the second byte from 01 into 80.
        // Both values have an odd number of set bits, so the parity of the key stays odd.
        b[bit / 8] = static_cast<unsigned char>(0x80 >> (bit % 8));
        v.push_back(hex(b, 8));
    }
    return v;
}

TEST(DesKnownAnswer, VariablePlaintext) {
    const auto plains = singleBits(false);
    // Guards the loop below, which uses the same index for the 64 table entries.
    ASSERT_EQ(plains.size(), 64u);
    std::vector<Kat> table;
    // Vector i and cipher i belong to the same bit, so the order in singleBits has to follow the
    // table. With its parity bits ignored, the key of 01 bytes is the all-zero key.
    for (size_t i = 0; i < plains.size(); ++i) table.push_back({"0101010101010101", plains[i], kVarTextCipher[i]});
    checkKats(table);
}

TEST(DesKnownAnswer, VariableKey) {
    const auto keys = singleBits(true);
    ASSERT_EQ(keys.size(), 56u);
    // Pins the skipping of parity positions: bits 0 to 6 give entries 0 to 6, bit 7 is left out,
    // and entry 7 is bit 8, the top bit of the second byte.
    ASSERT_EQ(keys[7], "0180010101010101");
    std::vector<Kat> table;
    // The plaintext stays zero, so the key bit is all that changes from one row to the next.
    for (size_t i = 0; i < keys.size(); ++i) table.push_back({keys[i], "0000000000000000", kVarKeyCipher[i]});
    checkKats(table);
}

// The tables are plain arrays, copied into vectors because checkKats takes one type for generated
// and listed vectors alike.
TEST(DesKnownAnswer, PermutationOperation) { checkKats(std::vector<Kat>(std::begin(kPermOp), std::end(kPermOp))); }

TEST(DesKnownAnswer, SubstitutionTable) { checkKats(std::vector<Kat>(std::begin(kSubTab), std::end(kSubTab))); }

TEST(DesKey, ParityBitsAreIgnored) {
    // Flipping the lowest bit of every key byte changes nothing; in a key text '0' and
    // '1' (0x30, 0x31) are therefore the same key byte.
    for (const Kat& t : kSubTab) {
        Block key = hex8(t.key.c_str()), plain = hex8(t.plain.c_str());
        // Flips all eight parity bits at once. The expected cipher is still the one listed for the
        // unchanged key.
        for (auto& b : key) b ^= 0x01;
        CDesKey k;
        Block out{};
        k.deskey(key.data(), CDesKey::EN0);
        k.des(plain.data(), out.data());
        EXPECT_EQ(hex(out.data(), 8), t.cipher) << t.key;
    }
    // Character by character the two texts differ in the lowest bit alone: 0 and 1, 2 and 3, up to
    // 8 and 9. des2key takes the 16 characters themselves as key bytes; they are not decoded as
    // hex.
    const auto* a = reinterpret_cast<const unsigned char*>("0246802468024680");
    const auto* b = reinterpret_cast<const unsigned char*>("1357913579135791");
    // 15 characters and the terminator fill the 16 bytes exactly.
    unsigned char in[16] = "double block 16", outA[16], outB[16];
    CDesKey ka, kb;
    ka.des2key(a, CDesKey::EN0);
    kb.des2key(b, CDesKey::EN0);
    ka.D2des(in, outA);
    kb.D2des(in, outB);
    EXPECT_EQ(hex(outA, 16), hex(outB, 16));
}

// An all-zero key gives sixteen round keys of zero. Reversing their order for decryption changes
// nothing, so both directions give the same block and an object without a key set can match the
// two of them.
TEST(DesKey, FreshObjectIsTheAllZeroKeyBothWays) {
    const unsigned char zero[8] = {};
    const Block plain = hex8("0123456789ABCDEF");
    Block fresh{}, keyed{};
    CDesKey k;
    // Runs without any deskey call on purpose, so the result depends on the schedule the
    // constructor leaves.
    k.des(plain.data(), fresh.data());
    CDesKey z;
    z.deskey(zero, CDesKey::EN0);
    z.des(plain.data(), keyed.data());
    EXPECT_EQ(fresh, keyed);
    z.deskey(zero, CDesKey::DE1);
    z.des(plain.data(), keyed.data());
    EXPECT_EQ(fresh, keyed);
}

// Step by step as the double-block transform is defined, from single DES (whose
// correctness the tables above pin): passes E K1, D K2, E K1 for mode 0, the reverse for
// mode 1, with bytes 4-7 and 8-11 trading places between passes.
void composeFromSingleDes(const unsigned char* key16, short mode, const unsigned char* in, unsigned char* out) {
    // Mode 0 gives encrypt, decrypt, encrypt, and mode 1 gives decrypt, encrypt, decrypt. The
    // middle pass uses the second half of the key, the outer two the first half.
    const short passes[3] = {mode, mode == 0 ? CDesKey::DE1 : CDesKey::EN0, mode};
    const unsigned char* keys[3] = {key16, key16 + 8, key16};
    unsigned char buf[16];
    // Works on a copy, so in is left alone and out is written once, at the end.
    std::memcpy(buf, in, 16);
    for (int p = 0; p < 3; ++p) {
        // The exchange happens twice, before the second and the third pass. Seen as four words A B
        // C D, the buffer becomes A C B D, so the next pass mixes words from both blocks. The
        // exchange undoes itself, which is why running the passes in the opposite directions
        // reverses the whole transform.
        if (p > 0) {
            unsigned char t[4];
            std::memcpy(t, buf + 4, 4);
            std::memcpy(buf + 4, buf + 8, 4);
            std::memcpy(buf + 8, t, 4);
        }
        CDesKey k;
        // A fresh object and key for each pass, so nothing carries over but the buffer. Both
        // halves go through the same schedule.
        k.deskey(keys[p], passes[p]);
        k.des(buf, buf);
        k.des(buf + 8, buf + 8);
    }
    std::memcpy(out, buf, 16);
}

// A fixed-seed generator so failures reproduce.
struct Rng {
    // A xorshift state must not be zero: shifts and exclusive-ors of zero give zero, and each byte
    // after that would be zero too.
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    unsigned char next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // Takes bits 24 to 31 of the new state as the byte.
        return static_cast<unsigned char>(s >> 24);
    }
    void fill(unsigned char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = next();
    }
};

// Each trial draws a new key and input and compares both directions with the hand-made
// composition. Mode 1 is fed the same random input rather than a cipher, so it is checked on its
// own and not just as the inverse of mode 0.
TEST(DesKey, DoubleBlockIsThreePassesWithExchangedWords) {
    Rng rng;
    for (int trial = 0; trial < 200; ++trial) {
        unsigned char key[16], in[16], want[16], got[16];
        rng.fill(key, 16);
        rng.fill(in, 16);
        for (short mode : {CDesKey::EN0, CDesKey::DE1}) {
            composeFromSingleDes(key, mode, in, want);
            CDesKey k;
            k.des2key(key, mode);
            k.D2des(in, got);
            // Stops at the first mismatch and prints the mode and the key, which is enough to find
            // the failing trial.
            ASSERT_EQ(hex(got, 16), hex(want, 16)) << "mode " << mode << " key " << hex(key, 16);
        }
    }
}

TEST(DesKey, DoubleBlockRoundTripsInPlace) {
    const auto* key = reinterpret_cast<const unsigned char*>("K7m2Qx9Lp4Rt8Wz1");
    Rng rng;
    for (int trial = 0; trial < 50; ++trial) {
        unsigned char plain[16], buf[16];
        rng.fill(plain, 16);
        std::memcpy(buf, plain, 16);
        // Two objects, because des2key fixes the direction for the D2des calls that follow.
        CDesKey enc, dec;
        enc.des2key(key, CDesKey::EN0);
        dec.des2key(key, CDesKey::DE1);
        enc.D2des(buf, buf);
        // Without this check, a transform that did nothing at all would pass the round trip.
        EXPECT_NE(0, std::memcmp(buf, plain, 16));
        dec.D2des(buf, buf);
        EXPECT_EQ(0, std::memcmp(buf, plain, 16));
    }
}

TEST(DesKey, DoubleBlockIsNotTwoEcbBlocks) {
    const unsigned char key[16] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                                   0x38, 0x39, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46};
    const unsigned char in[16] = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B'};
    // If the blocks were handled separately, exchanging them in the input would just exchange them
    // in the output, and the first half of out would equal the second half of outSwapped.
    unsigned char swapped[16], out[16], outSwapped[16];
    std::memcpy(swapped, in + 8, 8);
    std::memcpy(swapped + 8, in, 8);
    CDesKey k;
    k.des2key(key, CDesKey::EN0);
    k.D2des(in, out);
    k.D2des(swapped, outSwapped);
    EXPECT_NE(0, std::memcmp(out, outSwapped + 8, 8));
    EXPECT_NE(0, std::memcmp(out + 8, outSwapped, 8));

    // One changed input byte in block A changes both output blocks.
    unsigned char in2[16], out2[16];
    std::memcpy(in2, in, 16);
    // Flips one bit in the first byte; the second block of the input stays as it was. Its output
    // can change only through the exchange of words between passes.
    in2[0] ^= 0x80;
    k.D2des(in2, out2);
    EXPECT_NE(0, std::memcmp(out, out2, 8));
    EXPECT_NE(0, std::memcmp(out + 8, out2 + 8, 8));

    // K1 == K2 does not collapse to single DES on each block.
    unsigned char same[16], single[16], outSame[16];
    // With equal halves and no exchange, the decrypting pass would cancel the first encryption and
    // leave one single encryption per block. The exchange between passes prevents that, so the two
    // results must differ.
    std::memcpy(same, key, 8);
    std::memcpy(same + 8, key, 8);
    CDesKey s, d;
    s.deskey(key, CDesKey::EN0);
    s.des(in, single);
    s.des(in + 8, single + 8);
    d.des2key(same, CDesKey::EN0);
    d.D2des(in, outSame);
    EXPECT_NE(0, std::memcmp(single, outSame, 16));
}

// The static forms keep their schedule in three arrays of 32 words that the caller owns; des2key
// fills them and D2des reads them, so both calls must get the same arrays in the same order.
TEST(DesKey, CallerHeldSchedulesMatchMemberFormsAndLeaveTheObjectAlone) {
    const auto* key = reinterpret_cast<const unsigned char*>("9F3B7C1D5E2A4068");
    const unsigned char in[16] = "caller-held 16b";
    std::uint32_t wl[32], wr[32], w3[32];

    CDesKey member;
    member.des2key(key, CDesKey::EN0);
    unsigned char want[16], got[16];
    member.D2des(in, want);

    // The object's single-DES schedule still gives what it gave before the static forms ran.
    CDesKey other;
    // Keyed for single DES with an unrelated key. Its output is taken before and after the static
    // calls, so a static form that wrote to shared state would show up as a difference.
    other.deskey(reinterpret_cast<const unsigned char*>("unrelat."), CDesKey::EN0);
    unsigned char before[8], after[8];
    other.des(in, before);
    // Named through the class, with no object involved; the three extra arguments select this
    // form.
    CDesKey::des2key(key, CDesKey::EN0, wl, wr, w3);
    CDesKey::D2des(in, got, wl, wr, w3);
    other.des(in, after);
    EXPECT_EQ(hex(got, 16), hex(want, 16));
    EXPECT_EQ(hex(before, 8), hex(after, 8));
}

struct FillCase {
    int length;    // iInPut
    int reported;  // *iOutPut afterwards
    int written;   // bytes written to the output
};

TEST(DesKey, EnDeCryptFillsToWholeDoubleBlocks) {
    const auto* key = reinterpret_cast<const unsigned char*>("3141592653589793");
    // Lengths are rounded up to a multiple of 16: 17 becomes 32 and 33 becomes 48, while 16 and 32
    // get no extra block. A length of 0 or below writes nothing and is reported back unchanged.
    const FillCase cases[] = {{16, 16, 16}, {17, 32, 32}, {32, 32, 32}, {33, 48, 48}, {0, 0, 0}, {-5, -5, 0}};
    for (const FillCase& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        // The routine writes its fill behind the data in the input buffer, so that buffer too
        // needs room for the rounded length; 64 covers the largest case, 48. Distinct background
        // bytes in both buffers show how far each was written.
        char in[64], out[64];
        std::memset(in, 0x5A, sizeof in);
        std::memset(out, 0x7E, sizeof out);
        for (int i = 0; i < c.length; ++i) in[i] = static_cast<char>('a' + i % 26);
        char original[64];
        std::memcpy(original, in, sizeof in);

        CDesKey k;
        k.des2key(key, CDesKey::EN0);
        // Starts at a value that no case expects, so the check proves the length was set, also for
        // 0 and -5.
        int reported = 12345;
        EXPECT_EQ(0, k.EnDe_crypt(in, c.length, out, &reported));
        EXPECT_EQ(c.reported, reported);

        // The input grew by '0' characters up to the filled length, and no further.
        for (int i = 0; i < 64; ++i) {
            // For length 17, bytes 17 to 31 must now be '0' and byte 32 must still be the 0x5A
            // from the start. With nothing written, as for -5, the whole buffer must be unchanged.
            const char want = (i >= c.length && i < c.written) ? '0' : original[i];
            ASSERT_EQ(want, in[i]) << "input byte " << i;
        }
        // Each 16 bytes on their own, exactly the filled length written.
        for (int chunk = 0; chunk < c.written / 16; ++chunk) {
            unsigned char want[16];
            // Reads the input after the call, when it already holds the fill. Encrypting each 16
            // bytes separately gives the same output, so no chunk depends on the one before it.
            k.D2des(reinterpret_cast<const unsigned char*>(in) + 16 * chunk, want);
            EXPECT_EQ(0, std::memcmp(want, out + 16 * chunk, 16)) << "chunk " << chunk;
        }
        for (int i = c.written; i < 64; ++i) ASSERT_EQ(0x7E, out[i]) << "output byte " << i;
    }
}

TEST(DesKey, EnDeCryptOpensWhatItSealedKeepingTheFill) {
    const auto* key = reinterpret_cast<const unsigned char*>("cAmPu5K1cAmPu5K1");
    // The array is 48 bytes long because sealing 33 bytes writes 15 bytes of fill into it.
    char plain[48] = "0123456789 0123456789 0123456789 ";  // 33 bytes
    char sealed[48], opened[48];
    int sealedLen = 0, openedLen = 0;
    CDesKey enc, dec;
    enc.des2key(key, CDesKey::EN0);
    dec.des2key(key, CDesKey::DE1);
    enc.EnDe_crypt(plain, 33, sealed, &sealedLen);
    ASSERT_EQ(48, sealedLen);
    // 48 is already a multiple of 16, so opening adds no fill of its own.
    dec.EnDe_crypt(sealed, sealedLen, opened, &openedLen);
    ASSERT_EQ(48, openedLen);
    // The 15 '0' characters come back with the text. Opening does not strip them, and they look
    // like data, so a caller that needs the exact length has to get it some other way.
    EXPECT_EQ(std::string(plain, 33) + std::string(15, '0'), std::string(opened, 48));

    // In place as well.
    char buf[48];
    std::memcpy(buf, sealed, 48);
    // Input and output are the same array, and the result must match the one opened into a
    // separate buffer.
    dec.EnDe_crypt(buf, 48, buf, &openedLen);
    EXPECT_EQ(0, std::memcmp(buf, opened, 48));
}

// A read-only input is never written: the fill goes into a copy, with the same output as
// the writing form gives, in place as well.
TEST(DesKey, EnDeCryptOfAConstInputLeavesItAlone) {
    const auto* key = reinterpret_cast<const unsigned char*>("3141592653589793");
    CDesKey k;
    k.des2key(key, CDesKey::EN0);
    // Lengths on both sides of the 16-byte boundaries: 15 and 31 need one byte of fill, 1, 17 and
    // 33 need fifteen, and 0, 16 and 48 need none.
    for (int length : {0, 1, 15, 16, 17, 31, 33, 48}) {
        SCOPED_TRACE("length " + std::to_string(length));
        char in[64];
        std::memset(in, 0x5A, sizeof in);
        for (int i = 0; i < length; ++i) in[i] = static_cast<char>('a' + i % 26);
        char original[64];
        std::memcpy(original, in, sizeof in);

        // Both outputs start as zeros, so comparing all 64 bytes also covers the part behind the
        // filled length.
        char got[64] = {}, want[64] = {};
        int gotLen = -1, wantLen = -1;
        // The cast picks the overload for const input. The array itself is not const, so without
        // the cast the call would go to the form that writes the fill into it.
        EXPECT_EQ(0, k.EnDe_crypt(static_cast<const char*>(in), length, got, &gotLen));
        EXPECT_EQ(0, std::memcmp(in, original, sizeof in)) << "the input was written";
        // The writing form gets its own copy, since it may extend the text, while in has to keep
        // its contents for the in-place run below.
        char writable[64];
        std::memcpy(writable, in, sizeof in);
        k.EnDe_crypt(writable, length, want, &wantLen);
        EXPECT_EQ(wantLen, gotLen);
        EXPECT_EQ(0, std::memcmp(want, got, sizeof got));

        char inPlace[64];
        std::memcpy(inPlace, in, sizeof in);
        int inPlaceLen = -1;
        // Source and destination are the same memory, so the bytes do change here, but as output.
        k.EnDe_crypt(static_cast<const char*>(inPlace), length, inPlace, &inPlaceLen);
        // Compares the filled length alone: behind it this buffer still holds 0x5A where want
        // holds zeros.
        EXPECT_EQ(0, std::memcmp(want, inPlace, static_cast<size_t>(wantLen)));
    }
}

}  // namespace
