// The member-name table that reqtran and the stand-in share, and reqtran's refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/standin.h"
#include "tools/str8583_names.h"

namespace {

TEST(MemberNames, CoverTheRecordExactly) {
    // Every byte of the record belongs to at most one member, and the widths are the record's.
    std::vector<int> owner(sizeof(STR8583), 0);
    for (const cc::MemberInfo& m : cc::str8583_members()) {
        ASSERT_LE(m.offset + m.width, sizeof(STR8583)) << m.name;
        for (int i = 0; i < m.width; ++i) owner[m.offset + i]++;
    }
    for (std::size_t i = 0; i < owner.size(); ++i) EXPECT_LE(owner[i], 1) << "byte " << i;
    const cc::MemberInfo* m = cc::find_member("CertStr2");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->offset, offsetof(STR8583, CertStr2));
    EXPECT_EQ(m->width, 256);
    EXPECT_EQ(cc::find_member("trcd"), nullptr) << "names are case-sensitive, as in the record";
}

TEST(MemberNames, ValuesAreStoredOrRefusedWithAReason) {
    struct Case { const char* arg; bool ok; const char* reason_part; };
    const Case cases[] = {
        {"TranAmt=4294967295", true, ""},
        {"TranAmt=4294967296", false, "from 0 to 4294967295"},
        {"TranAmt=-1", false, "not a number"},
        {"TranAmt=0x10", false, "not a number"},
        {"TranAmt=", false, "not a number"},
        {"Days=65535", true, ""},
        {"Days=65536", false, "from 0 to 65535"},
        {"PhotoYesNo=1", true, ""},
        {"PhotoYesNo=12", false, "exactly one character"},
        {"PhotoYesNo=", false, "exactly one character"},
        {"TrCd=1010", true, ""},
        {"TrCd=10100", false, "at most 4 characters"},
        {"PhotoFile=sub\\face.jpg", true, ""},
        {"Purview=", true, ""},
        {"Nonsense=1", false, "unknown member 'Nonsense'"},
        {"TranAmt", false, "Member=value"},
        {"=5", false, "Member=value"},
    };
    for (const Case& c : cases) {
        STR8583 rec{};
        std::string why;
        EXPECT_EQ(cc::set_member_assignment(rec, c.arg, &why), c.ok) << c.arg;
        EXPECT_NE(why.find(c.reason_part), std::string::npos) << c.arg << " -> " << why;
    }
}

TEST(MemberNames, StoreAndShowRoundTrip) {
    STR8583 rec{};
    std::string why;
    for (const char* a : {"TranAmt=4294967295", "Days=7", "Sex=F", "Name=Wang", "PhotoFile=sub\\a.jpg"})
        ASSERT_TRUE(cc::set_member_assignment(rec, a, &why)) << why;
    EXPECT_EQ(rec.TranAmt, 4294967295u);
    EXPECT_EQ(rec.Days, 7);
    std::vector<std::string> shown;
    for (const cc::MemberInfo& m : cc::str8583_members())
        if (!cc::member_is_empty(rec, m)) shown.push_back(std::string(m.name) + "=" + cc::format_member(rec, m));
    EXPECT_EQ(shown, (std::vector<std::string>{"Name=Wang", "Sex=F", "TranAmt=4294967295", "PhotoFile=sub\\a.jpg", "Days=7"}));

    // A text filled to its last byte (no terminator) is shown within its member; control bytes escaped.
    std::memset(rec.TrCd, 'A', sizeof rec.TrCd);
    rec.Return[0] = '\n';
    EXPECT_EQ(cc::format_member(rec, *cc::find_member("TrCd")), "AAAAA");
    EXPECT_EQ(cc::format_member(rec, *cc::find_member("Return")), "\\x0A");
}

TEST(ReqtranCommandLine, RefusesBadArgumentsBeforeLoadingAnything) {
    testsupport::TempDir dir("reqtran-test");
    const std::string exe = testsupport::program("reqtran").string();
    struct Case { std::vector<std::string> args; int status; };
    const Case cases[] = {
        {{"TrCd=1010", "Colour=blue"}, 2},
        {{"TrCd=1010", "TranAmt=lots"}, 2},
        {{"TranAmt=5"}, 2},                    // no TrCd
        {{}, 2},                               // nothing to do
        {{"--timeout", "-1", "TrCd=1010"}, 2},
        {{"--frobnicate"}, 2},
        {{"--help"}, 0},
        {{"--journal", "--library", "NoSuch.dll"}, 3},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{exe.c_str()};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        plat::Process p;
        ASSERT_EQ(p.spawn(argv.data(), (dir / "out.txt").string().c_str()), plat::kOk);
        int status = -1;
        ASSERT_EQ(p.wait(testsupport::scaled_ms(20000), &status), plat::kOk);
        EXPECT_EQ(status, c.status) << (c.args.empty() ? "(none)" : c.args[0]);
        if (c.status == 0) {
            EXPECT_NE(testsupport::read_text(dir / "out.txt").find("usage: reqtran"), std::string::npos);
        }
    }
}

}  // namespace
