// The body walker: where each field lies, where and why a broken body stops, and that the
// unpackers refuse exactly the bodies the walker cannot walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bodywalk.h"

namespace {

// "1010" request: BagType, TrCd, OldTrCd, AccType, Pwd, TranAmt, ... (15 fields).
std::string Body1010() {
    // Value-initialising the record supplies the terminator after the four TrCd bytes and leaves
    // the other texts empty. An empty text still takes one byte in the body, its zero length, so
    // OldTrCd fills offset 7 alone.
    STR8583 rec{};
    rec.BagType = '0';
    std::memcpy(rec.TrCd, "1010", 4);
    std::strcpy(rec.Pwd, "PASSWORD");
    rec.TranAmt = 4294967295u;
    std::strcpy(rec.CompCode, "0001");
    char body[BODY_MAX];
    int len = 0;
    EXPECT_EQ(Pack(&rec, body, &len), 0);
    // Built from the length, because AccType travels as a zero byte and a C-string copy would end
    // there.
    return std::string(body, static_cast<std::size_t>(len));
}

// One visited field, with its value copied out so that it can be compared after the walk has
// ended.
struct Seen {
    int position, offset, size;
    std::string value;
};

// Returns the fields visited, which for a broken body are those before the break; the outcome is
// left in *w. The callback returns 0 each time so that the walk goes on to the next field.
std::vector<Seen> Walk(const std::string& body, bool answer, BODYWALK* w) {
    std::vector<Seen> seen;
    BodyWalkT(
        body.data(), static_cast<int>(body.size()), answer,
        [&](const BODYFIELD& f) {
            seen.push_back({f.Position, f.Offset, f.Size, std::string(f.Value, static_cast<std::size_t>(f.ValueLen))});
            return 0;
        },
        w);
    return seen;
}

TEST(BodyWalk, VisitsEveryFieldInListOrderWithItsPlace) {
    const std::string body = Body1010();
    BODYWALK w;
    const std::vector<Seen> seen = Walk(body, false, &w);
    ASSERT_EQ(w.Error, BW_OK);
    ASSERT_EQ(seen.size(), 15u);
    EXPECT_EQ(w.Fields, 15);
    EXPECT_EQ(w.End, static_cast<int>(body.size()));
    const int positions[] = {1, 2, 3, 13, 29, 50, 59, 60, 61, 66, 67, 82, 83, 92, 99};
    int at = 0;
    // Fields lie end to end, and Size counts the length byte as well as the value: Pwd at 10 has
    // size 9 (1 + 8), so TranAmt starts at 19.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].position, positions[i]) << i;
        EXPECT_EQ(seen[i].offset, at) << i;
        at += seen[i].size;
    }
    EXPECT_EQ(seen[1].value, "1010");
    EXPECT_EQ(seen[4].value, "PASSWORD");
    EXPECT_EQ(seen[5].value, "4294967295");
    EXPECT_EQ(seen[4].offset, 10);  // 2 (BagType) + 5 (TrCd) + 1 (OldTrCd) + 2 (AccType)
}

TEST(BodyWalk, NamesTheFieldWhereABrokenBodyStops) {
    const std::string good = Body1010();
    struct Case {
        const char* name;
        std::string body;
        // index is the place in the code's list, position the member's number in the field table.
        // found is the length the field claims, or -1 when its length byte is missing. limit
        // depends on the error: the bytes left in the body for BW_PAST_END, the longest value
        // allowed for BW_TOO_LONG.
        int error, index, position, offset, found, limit;
    };
    // All 17 characters are present, so the length limit stops the walk and not the end of the
    // body.
    std::string pwdLong = good.substr(0, 10) + std::string(1, '\x11') + std::string(17, 'x');
    // TranAmt takes 11 bytes from offset 19, a length byte and ten digits, so the rest resumes at
    // 30. The length byte is a separate string because a hex escape would swallow the digits after
    // it.
    std::string amtLong = good.substr(0, 19) + std::string(1, '\x0b') + "12345678901" + good.substr(30);
    // clang-format off
    const Case cases[] = {
        {"cut inside Pwd's value", good.substr(0, 14), BW_PAST_END, 4, 29, 10, 8, 3},
        {"cut before Pwd's length byte", good.substr(0, 10), BW_NO_LENGTH_BYTE, 4, 29, 10, -1, 0},
        {"cut inside AccType", good.substr(0, 9), BW_PAST_END, 3, 13, 8, 1, 0},
        {"Pwd of 17 characters", pwdLong, BW_TOO_LONG, 4, 29, 10, 17, 16},
        {"TranAmt of 11 digits", amtLong, BW_TOO_LONG, 5, 50, 19, 11, 10},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BODYWALK w;
        Walk(c.body, false, &w);
        EXPECT_EQ(w.Error, c.error);
        EXPECT_EQ(w.Index, c.index);
        EXPECT_EQ(w.Position, c.position);
        EXPECT_EQ(w.Offset, c.offset);
        EXPECT_EQ(w.Found, c.found);
        EXPECT_EQ(w.Limit, c.limit);
        // The catalogue entry is found from TrCd before the later fields are read, so it is set
        // even when one of those breaks.
        ASSERT_NE(w.Menu, nullptr);
        EXPECT_EQ(std::string(w.Menu->trcd), "1010");
    }

    BODYWALK w;
    Walk(std::string("\x01"
                     "0"
                     "\x04"
                     "9999"),
         false, &w);
    EXPECT_EQ(w.Error, BW_UNKNOWN_CODE);
    // BagType and TrCd need 2 + 5 = 7 bytes. Six cut the code itself short, which is reported as a
    // bad length and not as a field past the end.
    Walk(good.substr(0, 6), false, &w);
    EXPECT_EQ(w.Error, BW_BAD_LENGTH);
}

// What the tools show of a body is what the unpacker stores: the inspecting walk keeps every
// field, and a number reads as the member it fills.
TEST(BodyWalk, InspectingShowsWhatUnpackingStores) {
    STR8583 rec{};
    rec.BagType = '\0';
    std::memcpy(rec.TrCd, "1110", 4);
    rec.SCardNo = 4294967295u;
    rec.StartPinQuota = 65535;
    std::strcpy(rec.Name, "\xd5\xc5 Wei");
    char body[BODY_MAX];
    int len = 0;
    ASSERT_EQ(Pack(&rec, body, &len), 0);
    static BODYREPORT r;
    ASSERT_EQ(InspectBody(body, len, false, &r), BW_OK);
    ASSERT_EQ(r.Walk.Fields, 43);
    STR8583 got{};
    ASSERT_EQ(UnPackData(&got, nullptr, body, len), 0);

    const char* base = reinterpret_cast<const char*>(&got);
    int at = 0;
    for (int i = 0; i < r.Walk.Fields; ++i) {
        const BODYFIELD& f = r.Fields[i];
        SCOPED_TRACE(f.Def->Name);
        EXPECT_EQ(f.Index, i);
        EXPECT_EQ(f.Offset, at);
        at += f.Size;
        const char* m = base + f.Def->Offset;
        switch (f.Def->DataType) {
        case DT_UINT32: EXPECT_EQ(FieldNumber(f), *reinterpret_cast<const uint32_t*>(m)); break;
        case DT_UINT16: EXPECT_EQ(FieldNumber(f), *reinterpret_cast<const uint16_t*>(m)); break;
        case DT_CHAR: EXPECT_EQ(f.Value[0], m[0]); break;
        // The stored text can be read up to its terminator because got started zeroed.
        default: EXPECT_EQ(std::string(f.Value, static_cast<std::size_t>(f.ValueLen)), std::string(m)); break;
        }
    }
    EXPECT_EQ(at, len);

    // A broken body: the report holds the fields before the break and names the one that broke.
    ASSERT_EQ(InspectBody(body, 14, false, &r), BW_PAST_END);
    // Fourteen bytes leave six of the ten digits that SCardNo's length byte promises, so BagType
    // and TrCd alone are complete.
    EXPECT_EQ(r.Walk.Fields, 2);
    EXPECT_EQ(r.Walk.Position, 7);  // SCardNo, after BagType (2 bytes) and TrCd (5)
    EXPECT_EQ(r.Walk.Offset, 7);
}

TEST(BodyWalk, UnpackersRefuseExactlyWhatTheWalkCannotWalk) {
    // Every cut of a request and of an answer body, and every byte of the request set to a
    // large length: the unpacker and the walk agree on each.
    STR8583 ans{};
    ans.BagType = '0';
    std::memcpy(ans.TrCd, "1010", 4);
    std::memcpy(ans.Return, "0000", 4);
    ans.Balance = 123;
    char abody[BODY_MAX];
    int alen = 0;
    ASSERT_EQ(RetPack(&ans, abody, &alen), 0);
    const std::string bodies[2] = {Body1010(), std::string(abody, static_cast<std::size_t>(alen))};
    int refused = 0;
    for (int answer = 0; answer < 2; ++answer) {
        std::vector<std::string> variants;
        // The bound is inclusive, so the variants run from the empty body to the whole one, which
        // must be accepted.
        for (std::size_t cut = 0; cut <= bodies[answer].size(); ++cut)
            variants.push_back(bodies[answer].substr(0, cut));
        for (std::size_t i = 0; i < bodies[answer].size(); ++i) {
            std::string v = bodies[answer];
            // 0x30 is 48 when it lands on a length byte and the character '0' when it lands in a
            // value. Some variants therefore claim too much, some change the transaction code, and
            // others stay well formed, as at offset 1, where BagType is '0' already.
            v[i] = '\x30';
            variants.push_back(v);
        }
        for (const std::string& v : variants) {
            BODYWALK w;
            Walk(v, answer != 0, &w);
            const int walked = w.Error;
            STR8583 rec{};
            const int rc = (answer ? UnRetPackData : UnPackData)(&rec, nullptr, v.data(), static_cast<int>(v.size()),
                                                                 MenuCon, MENU_COUNT);
            // Compares acceptance, not the reason: the unpacker's nonzero result is not matched to
            // a particular walk error.
            EXPECT_EQ(rc == 0, walked == BW_OK) << "answer " << answer << ", " << v.size() << " bytes";
            refused += rc != 0;
        }
    }
    // Guards against a hollow pass, in which both sides agree because hardly any variant was
    // broken.
    EXPECT_GT(refused, 10);
}

}  // namespace
