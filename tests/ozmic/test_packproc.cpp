// The packing exports: record -> 48-byte header + sealed body and back, for every code in both
// directions, the seal's fill, the key check, and how bad input is refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "deskey.h"
#include "dllproc.h"
#include "ozmic.h"
#include "packproc.h"
#include "sealed_records.h"

namespace {

using sealed::kKey;
using sealed::kOtherKey;

// The tests seal a record into a Message and open it again, with a flag named answer choosing
// between the request pair, PackProc and UnPackProc, and the answer pair, RetPackProc and
// UnRetPackProc. Seal keeps the header, body and length of one call together, and Open needs only
// the body and its length. What should come back is built with sealed::Listed from the field list
// of the code and direction. Outputs are prefilled with a nonzero pattern in most tests, so bytes
// that were cleared, written or left alone can be told apart.
struct Message {
    BAGHEAD head;
    char body[OZMIC_BODY_MAX];
    int len;
};

Message Seal(const STR8583& rec, bool answer, const char* key = kKey) {
    Message m;
    // The pattern stays visible behind the sealed bytes, which lets a test check that nothing was
    // written past the length.
    std::memset(&m, 0x5A, sizeof m);
    const int rc = answer ? RetPackProc(&rec, '1', key, nullptr, 0, '0', &m.head, m.body, &m.len)
                          : PackProc(&rec, '1', key, nullptr, 0, '0', &m.head, m.body, &m.len);
    // A fatal assertion cannot be used in a function that returns a value, so after a failure here
    // the caller goes on with whatever the message holds.
    EXPECT_EQ(0, rc);
    return m;
}

// The header is passed as null, so the opening rests on the body and the key alone. The length is
// a copy, and a change made through the pointer does not reach the caller.
int Open(bool answer, STR8583* out, const char* key, const char* body, int len) {
    return answer ? UnRetPackProc(out, key, nullptr, nullptr, body, &len)
                  : UnPackProc(out, key, nullptr, nullptr, body, &len);
}

// A record of "4501" (request: BagType, TrCd, PhotoFile) whose plain request body has
// exactly `bodyLen` bytes: 2 + 5 + 1 + the file name.
STR8583 PhotoRecord(int bodyLen) {
    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    rec.BagType = '1';
    std::memcpy(rec.TrCd, "4501", 5);
    // A length of 33, for example, gives 25 letters. The argument must be at least 8, since a
    // smaller one would turn into a huge count, and the name must leave room in PhotoFile for the
    // terminator that the memset to zero provides.
    std::memset(rec.PhotoFile, 'p', static_cast<size_t>(bodyLen - 8));
    return rec;
}

TEST(Sealing, EveryCodeRoundTripsInBothDirections) {
    // The fixed seed repeats the same sequence of random numbers on each run, so a failing code
    // can be run again.
    std::mt19937 rng(20030219);
    for (const MENUCON& entry : MenuCon) {
        for (bool answer : {false, true}) {
            SCOPED_TRACE(std::string(entry.trcd) + (answer ? " answer" : " request"));
            STR8583 sent;
            sealed::FillAll(sent, entry.trcd, rng);
            const Message m = Seal(sent, answer);
            EXPECT_EQ(m.len, m.head.DataLen);
            EXPECT_EQ(0, m.len % 16);
            EXPECT_LE(m.len, OZMIC_BODY_MAX);
            EXPECT_EQ(0, CheckKeySync(m.head, kKey));
            // Exactly 16 bytes are compared: requests carry a text that fills BitMap with no
            // terminator, and answers carry zeros.
            EXPECT_EQ(0,
                      std::memcmp(m.head.BitMap, answer ? "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0" : "Vqa_Version3.1.2", 16));

            STR8583 got;
            // Since the whole record is compared afterwards, the unpackers must also clear the
            // members that the message does not carry.
            std::memset(&got, 0xAB, sizeof got);
            ASSERT_EQ(0, Open(answer, &got, kKey, m.body, m.len));
            const STR8583 want = sealed::Listed(sent, answer ? entry.RetArray : entry.TranArray);
            EXPECT_EQ(0, std::memcmp(&want, &got, sizeof got));
        }
    }
}

// The sealed body is the plain body, '0' characters up to a multiple of 16, then the cipher;
// opened independently here with the engine itself.
TEST(Sealing, FillsToSixteenAndOpensWithTheFillIgnored) {
    struct Case {
        int plain, sealed;
    } cases[] = {{32, 32}, {33, 48}, {47, 48}, {48, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        const STR8583 rec = PhotoRecord(c.plain);
        char plain[OZMIC_BODY_MAX];
        int plainLen = 0;
        ASSERT_EQ(0, Pack(const_cast<STR8583*>(&rec), plain, &plainLen));
        ASSERT_EQ(c.plain, plainLen);

        const Message m = Seal(rec, false);
        ASSERT_EQ(c.sealed, m.len);
        EXPECT_EQ('\x5A', m.body[m.len]);  // nothing written past the sealed length

        CDesKey k;
        // Opening with the engine directly shows the fill, which the unpacking exports would hide.
        k.des2key(reinterpret_cast<const unsigned char*>(kKey), CDesKey::DE1);
        char opened[OZMIC_BODY_MAX];
        int n = 0;
        k.EnDe_crypt(const_cast<char*>(m.body), m.len, opened, &n);
        EXPECT_EQ(0, std::memcmp(opened, plain, static_cast<size_t>(c.plain)));
        EXPECT_EQ(std::string(static_cast<size_t>(c.sealed - c.plain), '0'),
                  std::string(opened + c.plain, opened + c.sealed));

        // The character '0' has the value 48, so fill taken for a field would look like a length
        // byte. The opener has to leave it alone once the listed fields are read.
        STR8583 got;
        ASSERT_EQ(0, Open(false, &got, kKey, m.body, m.len));
        EXPECT_STREQ(rec.PhotoFile, got.PhotoFile);
    }
}

TEST(Sealing, HeaderCarriesTheCallersValuesAndZeroGaps) {
    struct Case {
        char keyType;
        int reportId;
        char priv;
    } cases[] = {{'0', 0, '0'}, {'1', 1, '1'}, {'Z', INT_MIN, '\x7F'}, {'\0', INT_MAX, '\xFF'}, {'x', -7, ' '}};
    STR8583 rec = PhotoRecord(40);
    for (const Case& c : cases) {
        for (bool answer : {false, true}) {
            BAGHEAD head;
            std::memset(&head, 0xCC, sizeof head);
            char body[OZMIC_BODY_MAX];
            int len = 0;
            const int rc = answer ? RetPackProc(&rec, c.keyType, kKey, nullptr, c.reportId, c.priv, &head, body, &len)
                                  : PackProc(&rec, c.keyType, kKey, nullptr, c.reportId, c.priv, &head, body, &len);
            ASSERT_EQ(0, rc);
            EXPECT_EQ(c.keyType, head.KeyType);
            EXPECT_EQ(c.reportId, head.ReportId);
            EXPECT_EQ(c.priv, head.Priv);
            EXPECT_EQ(len, head.DataLen);
            const unsigned char* raw = reinterpret_cast<const unsigned char*>(&head);
            // Bytes 1 to 3 and 9 to 11 are the gaps behind the two single-character members.
            // Because the header was filled with 0xCC, they are zero only if the packer clears
            // them; otherwise leftover memory would travel with the message.
            EXPECT_TRUE(sealed::AllZero(raw + 1, 3) && sealed::AllZero(raw + 9, 3));
        }
    }
}

TEST(KeySync, CheckValueDependsOnTheKeyAlone) {
    std::mt19937 rng(7);
    STR8583 a, b;
    sealed::FillAll(a, "1110", rng);
    sealed::FillAll(b, "3700", rng);
    // The code, the contents and the direction all differ between the two messages, so the key is
    // the only thing they share.
    Message ma = Seal(a, false), mb = Seal(b, true);
    EXPECT_EQ(0, std::memcmp(ma.head.SyncStr, mb.head.SyncStr, 16));

    // Only SyncStr is read: the rest of the header may hold anything.
    std::memset(reinterpret_cast<char*>(&mb.head), 0xEE, offsetof(BAGHEAD, SyncStr));
    std::memset(mb.head.BitMap, 0xEE, sizeof mb.head.BitMap);
    EXPECT_EQ(0, CheckKeySync(mb.head, kKey));
    EXPECT_EQ(-1, CheckKeySync(mb.head, kOtherKey));

    unsigned char kcv[16];
    KeyCheckValue(reinterpret_cast<const unsigned char*>(kKey), kcv);
    EXPECT_EQ(0, std::memcmp(kcv, ma.head.SyncStr, 16));
}

TEST(KeySync, DetectsAChangeInAnyOneKeyByte) {
    const Message m = Seal(PhotoRecord(20), false);
    for (int i = 0; i < 16; ++i) {
        char key[17];
        std::memcpy(key, kKey, sizeof key);
        // Bit 0x02 belongs to the key proper, so flipping it in any of the 16 bytes must be
        // noticed, in the second half of the key as much as in the first.
        key[i] = static_cast<char>(key[i] ^ 0x02);
        EXPECT_EQ(-1, CheckKeySync(m.head, key)) << "byte " << i;
        // The lowest bit of a DES key byte is parity, not key: '0' and '1' are the same key.
        key[i] = static_cast<char>(kKey[i] ^ 0x01);
        EXPECT_EQ(0, CheckKeySync(m.head, key)) << "byte " << i;
    }
    EXPECT_EQ(-1, CheckKeySync(m.head, nullptr));
}

TEST(Sealing, Md5KeyIsNeverRead) {
    std::mt19937 rng(11);
    STR8583 rec;
    sealed::FillAll(rec, "1183", rng);
    const Message ref = Seal(rec, false);
    // This array has no terminator and only one byte, so a sanitizer build would report any
    // attempt to measure it or to read a full key from it.
    const char tiny[1] = {'q'};
    const char* md5Keys[] = {nullptr, "", tiny, "3141592653589793", kOtherKey};
    for (const char* md5 : md5Keys) {
        Message m;
        ASSERT_EQ(0, PackProc(&rec, '1', kKey, md5, 0, '0', &m.head, m.body, &m.len));
        EXPECT_EQ(0, std::memcmp(&ref.head, &m.head, sizeof m.head));
        EXPECT_EQ(0, std::memcmp(ref.body, m.body, static_cast<size_t>(m.len)));
        STR8583 a, b;
        // One call gets the MD5 key without a header and the other the header without an MD5 key,
        // so equal records show that neither affects the opening.
        ASSERT_EQ(0, UnPackProc(&a, kKey, md5, nullptr, m.body, &m.len));
        ASSERT_EQ(0, UnPackProc(&b, kKey, nullptr, &m.head, m.body, &m.len));
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    }
}

TEST(Sealing, UnknownCodePacksNothing) {
    // The empty and the three-character code check that a partial match with a known code does not
    // count.
    for (const char* code : {"9999", "0000", "", "111"}) {
        SCOPED_TRACE(code);
        STR8583 rec;
        std::memset(&rec, 0, sizeof rec);
        std::strcpy(rec.TrCd, code);
        for (bool answer : {false, true}) {
            Message m;
            std::memset(&m, 0xCC, sizeof m);
            const int rc = answer ? RetPackProc(&rec, '1', kKey, nullptr, 0, '0', &m.head, m.body, &m.len)
                                  : PackProc(&rec, '1', kKey, nullptr, 0, '0', &m.head, m.body, &m.len);
            EXPECT_EQ(-1, rc);
            EXPECT_TRUE(sealed::AllZero(&m.head, sizeof m.head));
            // The length still holds the four 0xCC bytes of the fill, so after a refusal the
            // caller must not use it.
            EXPECT_EQ(static_cast<int>(0xCCCCCCCCu), m.len);
            if (answer) {
                EXPECT_TRUE(sealed::AllZero(m.body, sizeof m.body));  // documented: cleared first
            } else {
                // A refused request leaves the body as it was, unlike a refused answer, so a
                // caller cannot count on finding zeros there in both directions.
                EXPECT_EQ(std::string(sizeof m.body, '\xCC'), std::string(m.body, sizeof m.body));
            }
        }
    }
}

TEST(Sealing, WrongKeyGivesMinusOneAndAZeroRecord) {
    std::mt19937 rng(3);
    for (const char* code : {"1110", "3700", "4400", "3510", "1772"}) {
        for (bool answer : {false, true}) {
            STR8583 rec;
            sealed::FillAll(rec, code, rng);
            const Message m = Seal(rec, answer);
            STR8583 got;
            std::memset(&got, 0xAB, sizeof got);
            // No header is passed, so the key check plays no part and the refusal has to come from
            // the body: under the wrong key its length bytes are noise that does not fit the
            // fields.
            EXPECT_EQ(-1, Open(answer, &got, kOtherKey, m.body, m.len)) << code;
            EXPECT_TRUE(sealed::AllZero(&got, sizeof got)) << code;
        }
    }
}

// A received length is outside input: the unpackers must neither trust it past the body
// buffer nor write into the sealed bytes they are given. The sealed bytes sit in a heap block
// of exactly their size, so a sanitizer build sees any access beyond them.
TEST(Sealing, UnpackRefusesBadLengthsWithoutTouchingTheBody) {
    const Message m = Seal(PhotoRecord(33), false);  // 48 sealed bytes, fields end at 33
    ASSERT_EQ(48, m.len);
    struct Case {
        int len;
        bool refused;
    } cases[] = {{-1, true},  {-16, true}, {INT_MIN, true}, {1025, true}, {1040, true}, {INT_MAX, true},
                 {0, true},   {6, true},   {16, true},      {32, true},  // shorter than the fields: truncated
                 {40, false}, {47, false},                               // not whole units: '0' fill, in a copy
                 {48, false}};
    for (const Case& c : cases) {
        for (bool answer : {false, true}) {
            SCOPED_TRACE(c.len);
            // A usable length gets a block of exactly that size. The others get the 48 real bytes,
            // so a length such as 1025 claims far more than is there.
            const size_t have = c.len > 0 && c.len <= 48 ? static_cast<size_t>(c.len) : 48;
            std::vector<char> body(m.body, m.body + have);
            STR8583 got;
            std::memset(&got, 0xAB, sizeof got);
            const int rc = Open(answer, &got, kKey, body.data(), c.len);
            EXPECT_EQ(0, std::memcmp(body.data(), m.body, have)) << "sealed bytes changed";
            // At 40 and 47 the third unit is completed with fill instead of its real bytes, so it
            // deciphers to something else and either result is accepted. Whichever it is, a
            // refusal must leave a zero record.
            if (c.refused || rc != 0) {
                EXPECT_EQ(-1, rc);
                EXPECT_TRUE(sealed::AllZero(&got, sizeof got));
            }
            // Success is demanded only for the full length in the direction it was sealed for.
            // Read as an answer, the same bytes meet another field list, and the outcome is left
            // open.
            if (c.len == 48 && !answer) {
                EXPECT_EQ(0, rc);
            }
        }
    }
}

TEST(Sealing, NullArgumentsAreRefused) {
    STR8583 rec = PhotoRecord(40), got;
    Message m = Seal(rec, false);
    BAGHEAD head;
    char body[OZMIC_BODY_MAX];
    int len = 0;
    // Each call leaves out one required pointer and keeps the others valid, so its refusal can be
    // put down to that one. The null MD5 key and null header are not the cause, since other tests
    // succeed with them.
    EXPECT_EQ(-1, PackProc(nullptr, '1', kKey, nullptr, 0, '0', &head, body, &len));
    EXPECT_EQ(-1, PackProc(&rec, '1', nullptr, nullptr, 0, '0', &head, body, &len));
    EXPECT_EQ(-1, PackProc(&rec, '1', kKey, nullptr, 0, '0', nullptr, body, &len));
    EXPECT_EQ(-1, PackProc(&rec, '1', kKey, nullptr, 0, '0', &head, nullptr, &len));
    EXPECT_EQ(-1, RetPackProc(&rec, '1', kKey, nullptr, 0, '0', &head, body, nullptr));
    EXPECT_EQ(-1, UnPackProc(nullptr, kKey, nullptr, nullptr, m.body, &m.len));
    EXPECT_EQ(-1, UnPackProc(&got, nullptr, nullptr, nullptr, m.body, &m.len));
    EXPECT_EQ(-1, UnRetPackProc(&got, kKey, nullptr, nullptr, nullptr, &m.len));
    EXPECT_EQ(-1, UnRetPackProc(&got, kKey, nullptr, nullptr, m.body, nullptr));
    // The record was never initialised here, so the zeros show that a refusal clears the output
    // too.
    EXPECT_TRUE(sealed::AllZero(&got, sizeof got));
}

}  // namespace
