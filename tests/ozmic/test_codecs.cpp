// The wire form of single fields and of whole bodies: exact bytes, the decimal reading the
// peers use, what a body may carry beyond its fields, and the bodies that must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "body_test_entries.h"
#include "dllproc.h"

namespace {

// Takes ints so that values above 0x7f can be listed without a narrowing error, and appends them
// one by one so that a zero byte counts like any other: Bytes({1, 0}) is two bytes long.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// A body written field by field, as a peer would send it.
struct Body {
    // The body so far. The builders append to it and return the object, so one chained expression
    // lists the fields in wire order.
    std::string b;
    // A character field takes two bytes. lenByte lets a test send a length other than 1, to show
    // that the reader does not look at it.
    Body& Chr(char c, int lenByte = 1) {
        b += static_cast<char>(lenByte);
        b += c;
        return *this;
    }
    // The length goes out as a single byte, so t must not exceed 255 characters; a longer text
    // would get its size modulo 256 in front.
    Body& Txt(const std::string& t) {
        b += static_cast<char>(t.size());
        b += t;
        return *this;
    }
    // Adds bytes without a length in front, for fields whose length byte is meant to disagree with
    // the body or the member.
    Body& Raw(const std::string& t) {
        b += t;
        return *this;
    }
};

// Every byte gets the same non-zero value, so a memcmp of the whole record against a second
// Sentinel() shows whether unpacking changed anything. Text members hold no terminator until a
// field is unpacked into them.
STR8583 Sentinel() {
    STR8583 rec;
    std::memset(&rec, 0x5A, sizeof rec);
    return rec;
}

// Each case packs one field at offset 3 of a buffer full of '#', so the checks see the field, the
// bytes before it and the byte right after it.
TEST(FieldCodecs, PackWritesTheWireForm) {
    struct Case {
        const char* name;
        std::function<int(char*, int*)> pack;
        std::string bytes;
    };
    // Five letters and no terminator: the pack call is limited to 4 characters and must stop there
    // instead of looking for an end that the array does not have.
    static const char unterminated[5] = {'A', 'B', 'C', 'D', 'E'};
    // The number and character codecs take the value by address, hence named variables that the
    // lambdas capture by reference.
    const uint32_t u0 = 0, u123 = 123, uMax = 4294967295u;
    const uint16_t s0 = 0, sMax = 65535;
    const char zero = '\0', high = '\xff';
    // clang-format off
    const Case cases[] = {
        {"empty text", [](char *o, int *n) { return PackStrPkg("", o, n, 20, BODY_MAX); }, Bytes({0})},
        {"text", [](char *o, int *n) { return PackStrPkg("AB", o, n, 20, BODY_MAX); }, Bytes({2, 'A', 'B'})},
        {"text bytes as they are", [](char *o, int *n) { return PackStrPkg("\xb0\xa1", o, n, 20, BODY_MAX); },
         Bytes({2, 0xb0, 0xa1})},
        {"text without terminator stops at width - 1",
         [](char *o, int *n) { return PackStrPkg(unterminated, o, n, 4, BODY_MAX); }, Bytes({4, 'A', 'B', 'C', 'D'})},
        {"u32 zero", [&](char *o, int *n) { return PackIntPkg(&u0, o, n, BODY_MAX); }, Bytes({1, '0'})},
        {"u32", [&](char *o, int *n) { return PackIntPkg(&u123, o, n, BODY_MAX); }, Bytes({3, '1', '2', '3'})},
        {"u32 max", [&](char *o, int *n) { return PackIntPkg(&uMax, o, n, BODY_MAX); }, std::string("\x0a" "4294967295")},
        {"u16 zero", [&](char *o, int *n) { return PackShortPkg(&s0, o, n, BODY_MAX); }, Bytes({1, '0'})},
        {"u16 max", [&](char *o, int *n) { return PackShortPkg(&sMax, o, n, BODY_MAX); }, std::string("\x05" "65535")},
        {"zero character", [&](char *o, int *n) { return PackCharPkg(&zero, o, n, BODY_MAX); }, Bytes({1, 0})},
        {"high character", [&](char *o, int *n) { return PackCharPkg(&high, o, n, BODY_MAX); }, Bytes({1, 0xff})},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[BODY_MAX];
        std::memset(out, '#', sizeof out);
        int at = 3;  // fields append at the offset given
        ASSERT_EQ(c.pack(out, &at), 0);
        // The offset moves by the length byte plus the data: "AB" takes it from 3 to 6.
        EXPECT_EQ(at, 3 + static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::string(out + 3, c.bytes.size()), c.bytes);
        EXPECT_EQ(std::string(out, 3), "###");
        // No terminator is written behind a field; the next field would start on this very byte.
        EXPECT_EQ(out[at], '#');
    }
}

TEST(FieldCodecs, PackRefusesAFieldThatWouldNotFit) {
    char out[8];
    std::memset(out, '#', sizeof out);
    int at = 4;
    const uint32_t big = 12345;
    // With 4 of 8 bytes used, "ABCD" needs 1 + 4 bytes and would end at 9, and 12345 needs 1 + 5
    // and would end at 10.
    EXPECT_EQ(PackStrPkg("ABCD", out, &at, 20, 8), -1);
    EXPECT_EQ(PackIntPkg(&big, out, &at, 8), -1);
    // A refusal leaves both the offset and the buffer alone, so the next call can still use the
    // four free bytes.
    EXPECT_EQ(at, 4);
    EXPECT_EQ(std::string(out, 8), "########");
    EXPECT_EQ(PackStrPkg("ABC", out, &at, 20, 8), 0) << "exactly fits";
    EXPECT_EQ(at, 8);
}

// The peers read numbers like the C runtime: blanks, one sign, digits, wrap modulo 2^32.
TEST(FieldCodecs, NumbersUnpackAsThePeersReadThem) {
    struct Case {
        const char* text;
        uint32_t u32;
        // The 16-bit reading is the low half of the 32-bit one: 70000 - 65536 = 4464. It is
        // compared just for texts of up to six characters, so in longer rows this column has no
        // effect.
        uint16_t u16;
    };
    // clang-format off
    const Case cases[] = {
        {"0", 0, 0},
        {"", 0, 0},
        {"65535", 65535, 65535},
        {"65536", 65536, 0},
        {"70000", 70000, 4464},
        {"999999", 999999, 16959},
        {"4294967295", 4294967295u, 65535},
        {"4294967296", 0, 0},
        {"9999999999", 1410065407u, 0},
        {" 12", 12, 12},
        {"\t+7", 7, 7},
        {"-1", 4294967295u, 65535},
        {"12ab", 12, 12},
        {"1\0" "2", 1, 1},
        {"ab", 0, 0},
        {"+-1", 0, 0},
        {"000042", 42, 42},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // strlen would stop at the zero byte inside the "1\0" "2" row, so that row gets its length
        // of 3 by hand. The reader must then stop at the zero itself and give 1.
        const int n = c.text[0] == '1' && c.text[1] == '\0' ? 3 : static_cast<int>(std::strlen(c.text));
        // The four bytes of "tail" stand for the fields that follow, which is why 4 must remain
        // after the call.
        std::string field = static_cast<char>(n) + std::string(c.text, n) + "tail";
        // Starts at 1 so that a result of 0, as for "" or "ab", proves that a value was stored.
        uint32_t v = 1;
        int left = static_cast<int>(field.size());
        ASSERT_EQ(UnPackIntPkg(field.data(), &v, &left), 0);
        EXPECT_EQ(v, c.u32);
        EXPECT_EQ(left, 4);
        // A 16-bit field may hold six characters; seven are refused, as the next but one test
        // shows.
        if (n <= 6) {
            uint16_t s = 1;
            left = static_cast<int>(field.size());
            ASSERT_EQ(UnPackShortPkg(field.data(), &s, &left), 0);
            EXPECT_EQ(s, c.u16);
            EXPECT_EQ(left, 4);
        }
    }
}

TEST(FieldCodecs, UnpackTextAndCharacter) {
    char text[5];
    std::memset(text, '#', sizeof text);
    // left counts the body bytes from the field on: 6 go in, the length byte and "3700" use up 5,
    // and the X remains. The literal is split because the hex escape would otherwise swallow the
    // digits behind it.
    int left = 6;
    ASSERT_EQ(UnPackStrPkg("\x04"
                           "3700X",
                           text, &left, 5),
              0)
        << "width - 1 characters fit";
    EXPECT_STREQ(text, "3700");
    EXPECT_EQ(left, 1);
    // A lone zero length byte is a complete field, and it must replace the earlier "3700" with an
    // empty text.
    left = 1;
    ASSERT_EQ(UnPackStrPkg("\x00", text, &left, 5), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(left, 0);

    char c = '#';
    // The length byte says 7, yet the field uses up exactly two bytes, the length and one
    // character, and the Z is left.
    left = 3;
    ASSERT_EQ(UnPackCharPkg("\x07"
                            "AZ",
                            &c, &left),
              0)
        << "the length byte is not examined";
    EXPECT_EQ(c, 'A');
    EXPECT_EQ(left, 1);
    left = 2;
    ASSERT_EQ(UnPackCharPkg(std::string("\x01\x00", 2).data(), &c, &left), 0);
    EXPECT_EQ(c, '\0');
}

// A field the codec cannot take whole is refused and nothing is stored.
TEST(FieldCodecs, UnpackRefusesWhatDoesNotFitBodyOrMember) {
    struct Case {
        const char* name;
        std::string field;
        int left;  // body bytes from the field on
        int kind;  // 4 text[5], 1 u32, 2 u16, 3 character
    };
    // clang-format off
    const Case cases[] = {
        {"text longer than its member", "\x05" "37000", 6, 4},
        {"text past the body", "\x04" "370", 4, 4},
        {"no length byte left", "", 0, 4},
        {"u32 of 11 digits", "\x0b" "00000000001", 12, 1},
        {"u32 past the body", "\x03" "12", 3, 1},
        {"u16 of 7 digits", "\x07" "0000001", 8, 2},
        {"character past the body", "\x01", 1, 3},
        {"no character field left", "", 0, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Known starting values, so that a refused field is seen to store nothing, not even a
        // part. The 11-digit and 7-digit cases both spell 1, which would fit the member, so the
        // digit count alone gets them refused.
        char text[5] = "####";
        char ch = '#';
        uint32_t u = 7;
        uint16_t s = 7;
        int left = c.left;
        // Without a check against left, the field "\x03" "12" would take in the 9 pushed below and
        // read as 129.
        std::vector<char> in(c.field.begin(), c.field.end());
        in.push_back('9');  // a byte just past the body that must not be read as part of it
        int rc = 0;
        switch (c.kind) {
        case 4: rc = UnPackStrPkg(in.data(), text, &left, 5); break;
        case 1: rc = UnPackIntPkg(in.data(), &u, &left); break;
        case 2: rc = UnPackShortPkg(in.data(), &s, &left); break;
        case 3: rc = UnPackCharPkg(in.data(), &ch, &left); break;
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(left, c.left);
        EXPECT_STREQ(text, "####");
        EXPECT_EQ(ch, '#');
        EXPECT_EQ(u, 7u);
        EXPECT_EQ(s, 7);
    }
}

TEST(MessageBody, UnknownCodePacksNothing) {
    // "370" is the beginning of the real code "3700", so a comparison by prefix would accept it.
    for (const char* code : {"0000", "9999", "", "370"}) {
        SCOPED_TRACE(code);
        STR8583 rec;
        std::memset(&rec, 0, sizeof rec);
        std::strcpy(rec.TrCd, code);
        for (auto pack : {Pack, RetPack}) {
            char out[BODY_MAX];
            // The buffer starts as 0xAA and must end as zeros: packing clears all BODY_MAX bytes
            // even when it refuses the code, so a caller has to hand over a buffer of that size.
            // The length stays at 77.
            std::memset(out, 0xAA, sizeof out);
            int len = 77;
            EXPECT_EQ(pack(&rec, out, &len), -1);
            EXPECT_EQ(len, 77);
            EXPECT_EQ(std::string(out, BODY_MAX), std::string(BODY_MAX, '\0'));
        }
    }
}

// Lists travel as listed: out of position order, and a position named twice goes twice,
// the later value winning on the way in.
TEST(MessageBody, IrregularListsTravelInListOrder) {
    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    std::strcpy(rec.TrCd, "1530");
    rec.TranAmt = 111;  // position 50, listed before 47
    rec.JnTotal = 22;   // position 47
    char body[BODY_MAX];
    int len = 0;
    ASSERT_EQ(Pack(&rec, body, &len), 0);
    // The amount must come directly before the total; a walk sorted by position would put "22"
    // first.
    EXPECT_NE(std::string(body, len).find("\x03"
                                          "111"
                                          "\x02"
                                          "22"),
              std::string::npos);

    std::strcpy(rec.TrCd, "1911");  // request carries position 10 twice
    rec.SCardSerial = 4242;
    ASSERT_EQ(Pack(&rec, body, &len), 0);
    EXPECT_NE(std::string(body, len).find("\x04"
                                          "4242"
                                          "\x04"
                                          "4242"),
              std::string::npos);

    // "1772" answer: 1, 2, 4, 22, 23, 50, 60, 61, 66, 82, 93, 100, 100, 101, 102, 103, 105
    Body a;
    // One field for each listed position, in list order. Position 100 gets "17" and then "18", so
    // CertNumber has to end as 18.
    a.Chr('1')
        .Txt("1772")
        .Txt("0000")
        .Txt("S")
        .Txt("T")
        .Txt("5")
        .Txt("6")
        .Txt("")
        .Txt("0001")
        .Txt("0002")
        .Txt("cert")
        .Txt("17")
        .Txt("18")
        .Chr('C')
        .Txt("9")
        .Txt("10")
        .Txt("11");
    STR8583 got;
    std::memset(&got, 0, sizeof got);
    // Unpacking succeeds with a null second argument, where the PackData calls below pass a field
    // table.
    ASSERT_EQ(UnRetPackData(&got, nullptr, a.b.data(), static_cast<int>(a.b.size())), 0);
    EXPECT_EQ(got.CertNumber, 18);
    // The members behind the doubled position show that the walk used up both copies. Had it taken
    // one, "18" would have been read as the character of position 101.
    EXPECT_EQ(got.CertType, 'C');
    EXPECT_EQ(got.AcceNum, 9);
    EXPECT_EQ(got.CreAmtTotal, 11u);
}

// What a legal body may hold beyond its fields, and what unpacking leaves alone.
TEST(MessageBody, UnpackTakesLegalBodiesAsTheyCome) {
    // "4400" request: 1, 2, 4
    const std::string fields = Body().Chr('0', 9).Txt("4400").Txt("-144").b;
    STR8583 rec = Sentinel();
    // The fields take 2 + 5 + 5 = 12 bytes, so four '0' characters bring the body to 16. Bytes
    // left over when the list is done are no error.
    std::string body = fields + std::string(16 - fields.size() % 16, '0');  // the seal's fill
    std::vector<char> buf(body.begin(), body.end());
    ASSERT_EQ(UnPackData(&rec, nullptr, buf.data(), static_cast<int>(buf.size())), 0);
    EXPECT_EQ(rec.BagType, '0') << "character length byte not examined";
    EXPECT_STREQ(rec.TrCd, "4400");
    EXPECT_STREQ(rec.Return, "-144");
    EXPECT_EQ(std::string(buf.begin(), buf.end()), body) << "the body is read in place, not consumed";
    const STR8583 untouched = Sentinel();
    // The comparison skips the first 16 bytes, where the three unpacked members have to lie; a
    // change to the start of STR8583 affects this offset.
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&rec) + 16, reinterpret_cast<const char*>(&untouched) + 16,
                          sizeof rec - 16),
              0)
        << "members the list does not name keep their values";

    std::vector<char> full(BODY_MAX, '0');
    // The same 12 bytes of fields, followed by 1012 bytes of fill. One byte more is refused in the
    // next test.
    std::memcpy(full.data(), fields.data(), fields.size());
    rec = Sentinel();
    EXPECT_EQ(UnPackData(&rec, nullptr, full.data(), BODY_MAX), 0) << "a body of exactly 1024 bytes";
}

// Malformed bodies get -1 and the record stays exactly as it was.
TEST(MessageBody, UnpackRefusesMalformedBodies) {
    const std::string n10 = "4294967295";
    // "3700" request: 1, 2, 60 (u32), 66 (text[5]), 68 (IP, text[16]), 82 (text[5])
    auto signOn = [&](const std::string& number, const std::string& ip) {
        return Body().Chr('0').Txt("3700").Txt(number).Txt("0012").Txt(ip).Txt("0001").b;
    };
    // Sits right on the limits: ten digits for the number, and 15 characters plus terminator for
    // text[16]. The whole body is 2 + 5 + 11 + 5 + 16 + 5 = 44 bytes.
    const std::string good = signOn(n10, std::string(15, '1'));
    // "1116" answer: 1, 2, 4, 50, 60, 66, 76 (text[121]), 82
    const std::string goodAnswer =
        Body().Chr('1').Txt("1116").Txt("0000").Txt("5").Txt("6").Txt("0012").Txt(std::string(120, 'F')).Txt("0001").b;
    {
        // Both bodies must unpack before they are altered, or a refusal below could have another
        // cause than the one its case names.
        STR8583 rec = Sentinel();
        ASSERT_EQ(UnPackData(&rec, nullptr, good.data(), static_cast<int>(good.size())), 0) << "control";
        rec = Sentinel();
        ASSERT_EQ(UnRetPackData(&rec, nullptr, goodAnswer.data(), static_cast<int>(goodAnswer.size())), 0) << "control";
    }
    // In good the character field ends at byte 2 and the code at byte 7. Length 6 therefore cuts
    // the code, 8 bytes end on the number's length byte, and dropping 5 bytes removes the last
    // field whole.
    struct Case {
        const char* name;
        bool answer;
        std::string body;
        // -1 is itself a tested length, so it could not serve as the mark.
        int len;  // -2: the body's own length
    };
    std::string over = good + std::string(BODY_MAX, '0');
    // clang-format off
    const Case cases[] = {
        {"longer than 1024 bytes", false, over, BODY_MAX + 1},
        {"negative length", false, good, -1},
        {"too short to hold a code", false, good, 6},
        {"code not in the catalogue", false, Body().Chr('0').Txt("9999").b, -2},
        {"request code but answer walk", true, Body().Chr('0').Txt("0000").b, -2},
        {"cut inside the last field", false, good, static_cast<int>(good.size()) - 1},
        {"ends before the list does", false, good.substr(0, good.size() - 5), -2},
        {"cut after a length byte", false, good.substr(0, 8), -2},
        {"number of 11 digits", false, signOn("04294967295", "1"), -2},
        {"text one longer than its member", false, signOn("1", std::string(16, '1')), -2},
        {"text longer than the body", false, Body().Chr('0').Txt("3700").Raw("\xff" "123").b, -2},
        {"long text one longer than its member", true,
         Body().Chr('1').Txt("1116").Txt("0000").Txt("5").Txt("6").Txt("0012").Txt(std::string(121, 'F')).Txt("0001").b, -2},
        {"TrCd field longer than its member", false, Body().Chr('0').Raw("\x05" "37000").b, -2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buf(c.body.begin(), c.body.end());
        buf.resize(buf.size() + 16, '\x01');  // readable bytes past the body: must stay unread
        const int len = c.len == -2 ? static_cast<int>(c.body.size()) : c.len;
        STR8583 rec = Sentinel();
        // Default arguments do not apply to a call through a function pointer, which is what the
        // conditional yields, so the catalogue and its size are spelled out.
        EXPECT_EQ((c.answer ? UnRetPackData : UnPackData)(&rec, nullptr, buf.data(), len, MenuCon, MENU_COUNT), -1);
        const STR8583 want = Sentinel();
        // Several cases fail after good fields have gone by; a walk that stored each field as it
        // came would leave BagType and TrCd changed.
        EXPECT_EQ(std::memcmp(&rec, &want, sizeof rec), 0) << "record changed";
    }
}

// The walks stop after 200 list elements; unpacking says so on standard output. The real
// catalogue never gets there, so a catalogue of one made-up code shows it.
TEST(MessageBody, WalksStopAfterTwoHundredElements) {
    static MENUCON menu[1];
    std::memcpy(menu[0].trcd, "5555", 5);
    // Lists position 1, position 2 and then position 1 again up to n elements, with zeros behind.
    // The element after the limit is zero for n = 200 and not for n = 202, which is what brings
    // out the message.
    auto makeList = [](int32_t* list, int n) {
        std::fill(list, list + MENU_LIST_SIZE, 0);
        list[0] = 1;
        list[1] = 2;
        for (int i = 2; i < n; ++i) list[i] = 1;
    };
    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    rec.BagType = 'B';
    std::strcpy(rec.TrCd, "5555");
    PACKCON table[FIELD_COUNT];
    InitPackCon(table, &rec);
    // Compared byte for byte; the escapes keep the text independent of the source file's encoding.
    const std::string zip = "ZIP \xcd\xa8\xd1\xb6\xb0\xfc\xc3\xbb\xd3\xd0\xbd\xe1\xce\xb2\xb7\xfb\xba\xc5........!!\n";

    for (int n : {200, 202}) {
        SCOPED_TRACE(n);
        makeList(menu[0].TranArray, n);
        makeList(menu[0].RetArray, n);
        for (bool answer : {false, true}) {
            char body[BODY_MAX];
            int len = 0;
            ASSERT_EQ((answer ? RetPackData : PackData)(&rec, table, menu, body, &len, 1), 0);
            // The character takes 2 bytes, the code 5 and the 198 further characters 2 each, 403
            // in both runs.
            EXPECT_EQ(len, 2 + 5 + 198 * 2) << "200 fields, whatever follows";

            STR8583 got;
            std::memset(&got, 0, sizeof got);
            // Covers the unpack call alone and ends before the checks, so that their failure
            // reports still reach the console.
            testing::internal::CaptureStdout();
            const int rc = (answer ? UnRetPackData : UnPackData)(&got, nullptr, body, len, menu, 1);
            const std::string out = testing::internal::GetCapturedStdout();
            // Stopping at the limit is not a failure: what was read up to there is stored and the
            // call returns 0.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(got.BagType, 'B');
            EXPECT_EQ(out, n == 200 ? "" : answer ? "UN" + zip : zip);
        }
    }
}

// Reserved positions carry nothing either way; a body that would outgrow its buffer is
// refused rather than written past it.
TEST(MessageBody, ReservedPositionsAndOversizedBodies) {
    static MENUCON menu[1];
    std::memcpy(menu[0].trcd, "5556", 5);
    // Positions 8, 104 and 111 stand ahead of position 4, so a byte written or read for one of
    // them would shift Return.
    const int32_t list[] = {1, 2, 8, 104, 111, 4};
    std::copy(std::begin(list), std::end(list), menu[0].TranArray);
    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    std::strcpy(rec.TrCd, "5556");
    std::strcpy(rec.Return, "0000");
    PACKCON table[FIELD_COUNT];
    InitPackCon(table, &rec);
    char body[BODY_MAX];
    int len = 0;
    ASSERT_EQ(PackData(&rec, table, menu, body, &len, 1), 0);
    // BagType is zero, so the body begins 1, 0, followed by the code and Return: 2 + 5 + 5 = 12
    // bytes. The length is given explicitly because the zero byte would otherwise end the string
    // early.
    EXPECT_EQ(std::string(body, len), std::string("\x01\x00\x04"
                                                  "5556"
                                                  "\x04"
                                                  "0000",
                                                  12));
    STR8583 got;
    std::memset(&got, 0, sizeof got);
    ASSERT_EQ(UnPackData(&got, nullptr, body, len, menu, 1), 0);
    EXPECT_STREQ(got.Return, "0000");

    // Each text takes 256 bytes with its length byte. After 7 bytes for the character and the
    // code, three texts end at 775 and the fourth would end at 1031, past the 1024 available.
    for (int i = 2; i < 7; ++i) menu[0].TranArray[i] = 93;  // five 255-character texts
    // The last byte keeps the zero from the memset above and so terminates the text.
    std::memset(rec.CertStr1, 'C', sizeof rec.CertStr1 - 1);
    len = 5;
    EXPECT_EQ(PackData(&rec, table, menu, body, &len, 1), -1);
    EXPECT_EQ(len, 5);
}

}  // namespace
