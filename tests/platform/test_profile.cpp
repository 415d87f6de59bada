// Profile (INI) reads: one table, run against the system's own functions under Wine and
// against our reader natively. Where they differ, the Windows answer is the right one.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support.h"

#ifndef _WIN32
#include "platform/posix/ini.h"
#endif

using namespace plat;

namespace {

// Lines end in CR LF, as files written on Windows do.
// clang-format off
const char* const kIni[] = {
    "Orphan=before any section",
    "; a comment line",
    " [SEND] ",
    "IP = 10.1.2.3  ",
    "PORT=4444",
    "Quoted=\"  padded  \"",
    "Single='single'",
    "Half=\"open",
    "Inner=a \"b\" c",
    "Mixed=\"a'",
    "OneQuote=\"",
    "Empty=",
    "Blank =   ",
    "NoEquals",
    "Eq=a=b",
    "Dup=first",
    "Dup=second",
    "CaseKey=Value",
    "Tab\t=\ttabbed\t",
    "Semi=value ; not a comment",
    "N1= 12abc",
    "N2=-7",
    "N3=0x1F",
    "N4=abc",
    "N5=+8",
    "N6=",
    "N7=\"42\"",
    "N8=4294967295",
    "N9=99999999999",
    "N10=  -0012",
    "N11=0x",
    "N12=1 2",
    "N13=0X1f",
    "N14=0o17",
    "N15=0b101",
    "N16=017",
    "N17=-0x10",
    "N18=0xFFFFFFFF",
    "N19=0x1G",
    "[send]",
    "Later=in the second section",
    "IP=shadowed",
    "[ Spaced Section ]",
    "K=v",
    "[Unclosed",
    "U=1",
    "[empty]",
};
// clang-format on

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = plat_test::temp_folder("profile");
        path_ = (dir_ / "Zennor.ini").string();
        for (const char* line : kIni) text_ += std::string(line) + "\r\n";
        std::ofstream(dir_ / "Zennor.ini", std::ios::binary) << text_;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
    std::string text_;  // the file's bytes
};

}  // namespace

TEST_F(Profile, StringsFollowTheWindowsRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::size_t size;
        const char* want;
    };
    // clang-format off
    const Case cases[] = {
        {"SEND", "IP", "dflt", 64, "10.1.2.3"},
        {"send", "ip", "dflt", 64, "10.1.2.3"},          // case-insensitive
        {"SEND", "PORT", "", 64, "4444"},
        {"SEND", "Quoted", "", 64, "  padded  "},        // quotes keep the blanks
        {"SEND", "Single", "", 64, "single"},
        {"SEND", "Half", "", 64, "\"open"},
        {"SEND", "Inner", "", 64, "a \"b\" c"},
        {"SEND", "Mixed", "", 64, "\"a'"},
        {"SEND", "OneQuote", "", 64, "\""},
        {"SEND", "Empty", "dflt", 64, ""},               // present but empty: not the default
        {"SEND", "Blank", "dflt", 64, ""},
        {"SEND", "NoEquals", "dflt", 64, "dflt"},        // a line without '=' is no key
        {"SEND", "Eq", "", 64, "a=b"},
        {"SEND", "Dup", "", 64, "first"},                // first match wins
        {"SEND", "CaseKey", "", 64, "Value"},
        {"SEND", "Tab", "", 64, "tabbed"},
        {"SEND", "Semi", "", 64, "value ; not a comment"},
        {"SEND", "Later", "dflt", 64, "dflt"},           // only the first section counts
        {"send", "IP", "dflt", 64, "10.1.2.3"},
        {"SEND", "Orphan", "dflt", 64, "dflt"},
        {"Spaced Section", "K", "", 64, "v"},
        {"Unclosed", "U", "dflt", 64, "dflt"},           // "[Unclosed" is no section...
        {"Spaced Section", "U", "dflt", 64, "1"},        // ...its keys stay in the one before
        {"empty", "K", "dflt", 64, "dflt"},
        {"NOSECTION", "IP", "127.0.0.1", 64, "127.0.0.1"},
        {"SEND", "NOKEY", "33333", 64, "33333"},
        {"SEND", "NOKEY", "trailing   ", 64, "trailing"},  // default loses trailing blanks
        {"SEND", "NOKEY", "  lead", 64, "  lead"},
        {"SEND", "NOKEY", nullptr, 64, ""},
        {"SEND", "IP", "", 5, "10.1"},                   // cut to size - 1
        {"SEND", "IP", "", 1, ""},
        {"SEND", "Quoted", "", 4, "  p"},
        {"SEND", "Single", "", 6, "singl"},
        {"SEND", "NOKEY", "default", 4, "def"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + " size " + std::to_string(c.size));
        char out[64];
        std::memset(out, 'X', sizeof out);
        std::size_t n = profile_string(path_.c_str(), c.section, c.key, c.def, out, c.size);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(n, std::strlen(c.want));
#ifndef _WIN32
        // The reader over the text in memory, which the file reader hands the file to.
        std::memset(out, 'X', sizeof out);
        n = posix::profile_string_in(text_, c.section, c.key, c.def, out, c.size);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(n, std::strlen(c.want));
#endif
    }
    char out[16];
    const std::string missing = (dir_ / "Missing.ini").string();
    EXPECT_EQ(profile_string(missing.c_str(), "SEND", "IP", "127.0.0.1", out, sizeof out), 9u);
    EXPECT_STREQ(out, "127.0.0.1");
}

TEST_F(Profile, IntegersFollowTheWindowsRules) {
    struct Case {
        const char* key;
        int def;
        int want;
    };
    // clang-format off
    const Case cases[] = {
        {"PORT", 33333, 4444}, {"NOKEY", 33333, 33333}, {"N1", 5, 12}, {"N2", 5, -7},
        {"N3", 5, 31}, {"N4", 5, 0}, {"N5", 5, 8}, {"N6", 5, 5}, {"N7", 5, 42},
        {"N8", 5, -1}, {"N9", 5, 1215752191}, {"N10", 5, -12}, {"N11", 5, 0}, {"N12", 5, 1},
        {"N13", 5, 0}, {"N14", 5, 15}, {"N15", 5, 5}, {"N16", 5, 17}, {"N17", 5, -16},
        {"N18", 5, -1}, {"N19", 5, 1}, {"Blank", 5, 5}, {"NoEquals", 5, 5},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(profile_int(path_.c_str(), "SEND", c.key, c.def), c.want) << c.key;
#ifndef _WIN32
        EXPECT_EQ(posix::profile_int_in(text_, "SEND", c.key, c.def), c.want) << c.key;
#endif
    }
    const std::string missing = (dir_ / "Missing.ini").string();
    EXPECT_EQ(profile_int(missing.c_str(), "SEND", "PORT", 33333), 33333);
    EXPECT_EQ(profile_int(path_.c_str(), "NOSECTION", "PORT", -3), -3);
}

#ifndef _WIN32
// What a look-up found, for whoever must say why a default applies: the section, the key
// and the key's line, by the same rules as the values above.
TEST_F(Profile, ALookUpSaysWhatItFound) {
    struct Case {
        const char* section;
        const char* key;
        bool section_found, key_found;
        std::size_t line;
        const char* value;
    };
    // clang-format off
    const Case cases[] = {
        {"SEND", "IP", true, true, 4, "10.1.2.3"},
        {"send", "port", true, true, 5, "4444"},
        {"SEND", "Quoted", true, true, 6, "\"  padded  \""},  // the line as written
        {"SEND", "NOKEY", true, false, 0, ""},
        {"SEND", "NoEquals", true, false, 0, ""},
        {"SEND", "Later", true, false, 0, ""},             // only the first section counts
        {"NOSECTION", "IP", false, false, 0, ""},
        {"Spaced Section", "U", true, true, 46, "1"},
        {"empty", "K", true, false, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const posix::IniFind f = posix::ini_lookup(text_, c.section, c.key);
        EXPECT_EQ(f.section_found, c.section_found);
        EXPECT_EQ(f.key_found, c.key_found);
        EXPECT_EQ(f.line_number, c.line);
        EXPECT_EQ(std::string(f.line.value), c.value);
    }
    EXPECT_FALSE(posix::ini_lookup("", "SEND", "IP").section_found);
}
#endif
