// Every code of the catalogue, both directions: a record packs to a body and unpacks into a
// zeroed record with exactly the listed members restored. Any slip in the catalogue, the
// field table or a codec shows up here as a member lost, shifted or leaked.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "dllproc.h"

namespace {

enum class Values { Max, Zero, Random };

// Fills every member, listed or not, so a member sent that should not be shows up too.
// Max: numbers at their largest, texts over their whole width without a terminator (the
// packer must stop at width - 1). Zero: numbers 0, texts empty, characters a zero byte.
void Fill(STR8583& rec, const char* code, Values kind, std::mt19937& rng) {
    std::memset(&rec, 0, sizeof rec);
    char* base = reinterpret_cast<char*>(&rec);
    auto byte = [&](int lo) { return static_cast<char>(std::uniform_int_distribution<int>(lo, 255)(rng)); };
    for (int p = 1; p < FIELD_COUNT; ++p) {
        const FIELDDEF& d = FieldDef[p];
        char* m = base + d.Offset;
        switch (d.DataType) {
        case DT_UINT32: {
            uint32_t v = kind == Values::Max ? 0xFFFFFFFFu : kind == Values::Zero ? 0u : static_cast<uint32_t>(rng());
            std::memcpy(m, &v, sizeof v);
            break;
        }
        case DT_UINT16: {
            uint16_t v = kind == Values::Max ? 0xFFFF : kind == Values::Zero ? 0 : static_cast<uint16_t>(rng());
            std::memcpy(m, &v, sizeof v);
            break;
        }
        case DT_CHAR: *m = kind == Values::Zero ? '\0' : byte(kind == Values::Max ? 1 : 0); break;
        case DT_TEXT: {
            const int n = kind == Values::Max    ? d.Width
                          : kind == Values::Zero ? 0
                                                 : std::uniform_int_distribution<int>(0, d.Width - 1)(rng);
            for (int i = 0; i < n; ++i) m[i] = byte(1);
            break;
        }
        }
    }
    std::memcpy(rec.TrCd, code, 5);
}

// What the receiver must hold: the listed members as sent, everything else zero.
STR8583 Expected(const STR8583& sent, const int32_t* list) {
    STR8583 want;
    std::memset(&want, 0, sizeof want);
    for (int i = 0; list[i] != 0; ++i) {
        const FIELDDEF& d = FieldDef[list[i]];
        const int n = d.DataType == DT_TEXT ? d.Width - 1 : d.Width;
        std::memcpy(reinterpret_cast<char*>(&want) + d.Offset, reinterpret_cast<const char*>(&sent) + d.Offset, n);
    }
    return want;
}

// Body length as the wire form defines it, computed from the values.
int ExpectedLength(const STR8583& sent, const int32_t* list) {
    int len = 0;
    for (int i = 0; list[i] != 0; ++i) {
        const FIELDDEF& d = FieldDef[list[i]];
        const char* m = reinterpret_cast<const char*>(&sent) + d.Offset;
        uint32_t v = 0;
        switch (d.DataType) {
        case DT_UINT32:
            std::memcpy(&v, m, 4);
            len += 1 + static_cast<int>(std::to_string(v).size());
            break;
        case DT_UINT16: {
            uint16_t s;
            std::memcpy(&s, m, 2);
            len += 1 + static_cast<int>(std::to_string(s).size());
            break;
        }
        case DT_CHAR: len += 2; break;
        case DT_TEXT: len += 1 + static_cast<int>(strnlen(m, d.Width - 1)); break;
        }
    }
    return len;
}

TEST(BodyRoundTrip, EveryCodeBothDirectionsRestoresExactlyTheListedMembers) {
    std::mt19937 rng(20030219);
    for (const MENUCON& entry : MenuCon) {
        for (bool answer : {false, true}) {
            for (Values kind : {Values::Max, Values::Zero, Values::Random}) {
                SCOPED_TRACE(std::string(entry.trcd) + (answer ? " answer" : " request") + " values " +
                             std::to_string(static_cast<int>(kind)));
                const int32_t* list = answer ? entry.RetArray : entry.TranArray;
                STR8583 sent;
                Fill(sent, entry.trcd, kind, rng);
                const STR8583 copy = sent;

                char body[BODY_MAX];
                int len = -1;
                ASSERT_EQ((answer ? RetPack : Pack)(&sent, body, &len), 0);
                EXPECT_EQ(std::memcmp(&sent, &copy, sizeof sent), 0) << "packing changed the record";
                ASSERT_EQ(len, ExpectedLength(sent, list));
                EXPECT_EQ(std::string(body, 7), std::string("\1") + sent.BagType + "\4" + entry.trcd);
                for (int i = len; i < BODY_MAX; ++i) ASSERT_EQ(body[i], 0) << "beyond the body at " << i;

                STR8583 got;
                std::memset(&got, 0, sizeof got);
                ASSERT_EQ((answer ? UnRetPackData : UnPackData)(&got, nullptr, body, len, MenuCon, MENU_COUNT), 0);
                const STR8583 want = Expected(sent, list);
                ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0);
            }
        }
    }
}

// The exact bytes of a sign-on request and its answer: numbers as plain decimal, texts
// without terminator, and a 16-character key in a member whose nominal length is 8.
TEST(BodyRoundTrip, SignOnBodiesHaveTheirExactBytes) {
    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    rec.BagType = '0';
    std::strcpy(rec.TrCd, "3700");
    rec.NewFromJournal = 1234567;
    std::strcpy(rec.CompCode, "0012");
    std::strcpy(rec.IP, "192.168.1.20");
    std::strcpy(rec.Oper, "0001");
    char body[BODY_MAX];
    int len = 0;
    ASSERT_EQ(Pack(&rec, body, &len), 0);
    const std::string request(
        "\x01"
        "0"
        "\x04"
        "3700"
        "\x07"
        "1234567"
        "\x04"
        "0012"
        "\x0c"
        "192.168.1.20"
        "\x04"
        "0001",
        38);
    EXPECT_EQ(std::string(body, len), request);

    std::strcpy(rec.Return, "0000");
    rec.TranAmt = 0;
    rec.NewFromJournal = 4294967295u;
    std::strcpy(rec.JDateTime, "20240131235959");
    std::strcpy(rec.Dynamickey, "0123456789ABCDEF");
    std::strcpy(rec.SettleDate, "20240131");
    ASSERT_EQ(RetPack(&rec, body, &len), 0);
    const std::string answer(
        "\x01"
        "0"
        "\x04"
        "3700"
        "\x04"
        "0000"
        "\x01"
        "0"
        "\x0a"
        "4294967295"
        "\x0e"
        "20240131235959"
        "\x04"
        "0012"
        "\x10"
        "0123456789ABCDEF"
        "\x04"
        "0001"
        "\x08"
        "20240131",
        76);
    EXPECT_EQ(std::string(body, len), answer);
}

}  // namespace
