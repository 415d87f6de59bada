// Init8583's sample record: the values it promises, the nine members it leaves alone, and a
// complete "1110" request that packs and comes back whole.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>

#include "dllproc.h"
#include "ozmic.h"
#include "sealed_records.h"

namespace {

// The tests prefill an STR8583, run Init8583 on it and compare the members with expectations
// written out here, so a member that was never set shows its prefill instead of passing by luck.
// Two tests go member by member, one by exact value and one by length and character class. The
// third goes by position through FieldDef, whose Offset and Width let it look at raw bytes without
// naming a member. The last starts from zeros and takes the record through Pack, then PackProc and
// UnPackProc, where the length set by one call is the input of the next.
const char* Text(const STR8583& r, int position) {
    return reinterpret_cast<const char*>(&r) + FieldDef[position].Offset;
}

TEST(Init8583, FixedSampleValues) {
    STR8583 r;
    // The fill is not zero, so the string comparisons below also prove that Init8583 writes the
    // terminators: a text without one would run on into 0x5C bytes and differ.
    std::memset(&r, 0x5C, sizeof r);
    Init8583(&r);
    struct T {
        const char* name;
        const char* got;
        const char* want;
    } texts[] = {{"TrCd", r.TrCd, "1110"},
                 {"OldTrCd", r.OldTrCd, "1310"},
                 {"Return", r.Return, "0000"},
                 {"PID", r.PID, "01"},
                 {"SubCd", r.SubCd, "111100002"},
                 {"ToSubCd", r.ToSubCd, "999988887"},
                 {"Identity", r.Identity, "000000000000000001"},
                 {"Knowledge", r.Knowledge, "0001"},
                 {"CountryCd", r.CountryCd, "1000"},
                 {"NationCd", r.NationCd, "200"},
                 {"BirthDay", r.BirthDay, "20001010"},
                 {"Begin", r.Begin, "20020101"},
                 {"ExpDate", r.ExpDate, "20101010"},
                 {"DepCd", r.DepCd, "1111"},
                 {"Job", r.Job, "100"},
                 {"Mail", r.Mail, "100036"},
                 {"Address", r.Address, "aaaaaaaaaaaaaaaaaaaaaa"},
                 {"JDateTime", r.JDateTime, "20020516101010"},
                 {"SubSysCode", r.SubSysCode, "1111"},
                 {"CompCode", r.CompCode, "2222"},
                 {"OldCompCode", r.OldCompCode, "3333"},
                 {"OpenCloseFlag", r.OpenCloseFlag, "1110000111919191199191919"},
                 {"StartDate", r.StartDate, "20000101"},
                 {"EndDate", r.EndDate, "20101010"},
                 {"Oper", r.Oper, "1000"},
                 {"OldOperator", r.OldOperator, "2000"},
                 {"SettleDate", r.SettleDate, "20020101"},
                 {"AlloCd", r.AlloCd, "0004"},
                 {"Filter", r.Filter, "Filter"},
                 {"OldJDateTime", r.OldJDateTime, "19970701"},
                 {"SuperOperator", r.SuperOperator, "1555"}};
    for (const T& t : texts) EXPECT_STREQ(t.want, t.got) << t.name;

    // These members are single characters with no terminator, so they are gathered into one string
    // and checked together. The order here must follow the expected text: the eighth, CardType, is
    // its 'A'.
    const std::string chars = {r.BagType,  r.AccType, r.Loss,       r.Frost, r.Check,  r.IdentityType, r.Sex,
                               r.CardType, r.EnsType, r.PhotoYesNo, r.Level, r.Direct, r.CertYes,      r.JFlag};
    EXPECT_EQ("1000011A209101", chars);
    // Values and expectations are paired by index alone, so an entry added to one list needs its
    // partner at the same place in the other. A failure at index 4, for example, is Acc1 against
    // 129121. The second value, 4200000000, is above the signed 32-bit maximum and so also shows
    // that the member is unsigned.
    const uint32_t u32[] = {r.SCardNo,       r.ECardNo,         r.SCardSerial,    r.ECardSerial,     r.Acc1,
                            r.Acc2,          r.TranAmt,         r.OldTranAmt,     r.Balance,         r.EnsureAmt,
                            r.FeeAmt,        r.ProRecAmt,       r.ProPayAmt,      r.OldFromJournal,  r.NewFromJournal,
                            r.JournalNumber, r.JournalAmtTotal, r.EBagBalUpLimit, r.EBagBalLowLimit, r.MarginAmt,
                            r.TranAmtTotal};
    const uint32_t u32want[] = {1234567890u, 4200000000u, 9999, 8888, 129121, 9999999, 99999, 88888, 9999,  10000, 1000,
                                10,          20,          9999, 9999, 10,     10,      10,    20,    10000, 55555};
    for (size_t i = 0; i < std::size(u32); ++i) EXPECT_EQ(u32want[i], u32[i]) << "32-bit member " << i;
    const uint16_t u16[] = {r.BagTotal,  r.Number,   r.StartPinQuota, r.UsedAmtQuotaTol, r.JnTotal,
                            r.SubSerial, r.CardTime, r.Days,          r.Times,           r.CertNumber};
    const uint16_t u16want[] = {10, 100, 999, 12912, 50, 2, 10, 10, 100, 45678};
    for (size_t i = 0; i < std::size(u16); ++i) EXPECT_EQ(u16want[i], u16[i]) << "16-bit member " << i;
}

// The values told by form: length and character class.
TEST(Init8583, SamplesOfTheStatedForms) {
    STR8583 r;
    std::memset(&r, 0x5C, sizeof r);
    Init8583(&r);
    // An empty string passes this check, which is why the length is compared separately for each
    // text.
    auto all = [](const char* s, const std::function<bool(char)>& ok) {
        for (; *s; ++s)
            if (!ok(*s)) return false;
        return true;
    };
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    struct F {
        const char* name;
        const char* s;
        size_t len;
        // Each lambda has a type of its own, and std::function lets one array hold them all.
        std::function<bool(char)> ok;
    } forms[] = {{"Name", r.Name, 11, lower},
                 {"IndepName", r.IndepName, 11, lower},
                 {"Pwd", r.Pwd, 16, lowerOrDigit},
                 {"NewPwd", r.NewPwd, 16, lowerOrDigit},
                 {"DeptStr", r.DeptStr, 20, lowerOrDigit},
                 {"Phone", r.Phone, 11, digit},
                 {"Dynamickey", r.Dynamickey, 8, lowerOrDigit},
                 {"Purview", r.Purview, 8, lowerOrDigit},
                 {"Summary", r.Summary, 11, lowerOrDigit},
                 {"CertStr1", r.CertStr1, 33, lowerOrDigit}};
    for (const F& f : forms) {
        EXPECT_EQ(f.len, std::strlen(f.s)) << f.name;
        EXPECT_TRUE(all(f.s, f.ok)) << f.name << ": " << f.s;
    }
    const std::string photo = r.PhotoFile;
    // The 15 characters are 11 letters and the four of the extension. A shorter name must stop the
    // test here, because substr(11) throws when the text has fewer than 11 characters.
    ASSERT_EQ(15u, photo.size());
    EXPECT_EQ(".jmg", photo.substr(11));
    EXPECT_TRUE(all(photo.substr(0, 11).c_str(), lower));
    unsigned a, b, c, d;
    char tail;
    ASSERT_EQ(13u, std::strlen(r.IP));
    // The trailing %c is there to fail: a result of 4 means that nothing follows the fourth
    // number, while one stray character would make it 5.
    ASSERT_EQ(4, std::sscanf(r.IP, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail));
    // The leading numbers must lie in one of the three ranges reserved for private networks.
    EXPECT_TRUE(a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) << r.IP;
}

TEST(Init8583, LeavesTheNineUntouchedMembersAlone) {
    STR8583 r;
    std::memset(&r, 0x5C, sizeof r);
    Init8583(&r);
    const int untouched[] = {110, 101, 102, 103, 105, 106, 107, 108, 109};  // positions
    for (int p : untouched) {
        // The byte count is passed explicitly because an untouched member is all 0x5C and has no
        // terminator to stop at.
        const std::string member(Text(r, p), static_cast<size_t>(FieldDef[p].Width));
        EXPECT_EQ(std::string(member.size(), '\x5C'), member) << "position " << p;
    }
    // The reverse check makes the list above exact: a position outside it must differ from the
    // fill in at least one byte. A member that Init8583 stops setting therefore fails here until
    // it is added to the list.
    for (int p = 1; p < FIELD_COUNT; ++p) {
        if (FieldDef[p].DataType == DT_NONE ||
            std::find(std::begin(untouched), std::end(untouched), p) != std::end(untouched))
            continue;
        const std::string member(Text(r, p), static_cast<size_t>(FieldDef[p].Width));
        EXPECT_NE(std::string(member.size(), '\x5C'), member) << "position " << p << " not set";
    }
}

TEST(Init8583, PacksAs1110WithFortyThreeFieldsAndComesBack) {
    STR8583 r;
    std::memset(&r, 0, sizeof r);
    Init8583(&r);
    char body[OZMIC_BODY_MAX];
    int len = 0;
    ASSERT_EQ(0, Pack(&r, body, &len));
    int fields = 0, at = 0;
    while (at < len && fields < 100) {
        // A packed field is one length byte and then that many bytes, so a four-character code
        // moves the position by 5. The cast keeps lengths above 127 from turning negative and
        // moving it backwards.
        at += 1 + static_cast<unsigned char>(body[at]);
        ++fields;
    }
    // Landing exactly on len shows that the last field ends where the body does, with no bytes cut
    // off or left over.
    EXPECT_EQ(len, at);
    EXPECT_EQ(43, fields);

    BAGHEAD head;
    char sealedBody[OZMIC_BODY_MAX];
    ASSERT_EQ(0, PackProc(&r, '1', sealed::kKey, nullptr, 0, '0', &head, sealedBody, &len));
    STR8583 got;
    ASSERT_EQ(0, UnPackProc(&got, sealed::kKey, nullptr, &head, sealedBody, &len));
    const STR8583 want = sealed::Listed(r, FindMenuCon("1110")->TranArray);
    // The whole structure is compared, so members outside the request's field list must match the
    // expected record as well.
    EXPECT_EQ(0, std::memcmp(&want, &got, sizeof got));
    EXPECT_STREQ("1110", got.TrCd);
    EXPECT_EQ(1234567890u, got.SCardNo);
}

}  // namespace
