// Photo names follow one rule, whichever way the photo goes: a name may name a subfolder of
// its photo folder, but never leave it, nor be one that Windows reads as a device or as
// another file than it says, nor one a file browser acts on when it shows the folder. The
// data service chooses download names and the application upload names; a refused name
// moves no byte either way, and the reason says which rule it broke.
#include <gtest/gtest.h>

#include "memory_channel.h"
#include "photo_support.h"
#include "call_reason.h"
#include "support.h"

using namespace quenda;
using qtest::Bytes;
namespace fs = std::filesystem;

namespace {

struct Refused {
    const char* name;
    PlainReason rule;
};
// clang-format off
const Refused kRefused[] = {
    {"NUL", QR_NAME_DEVICE}, {"nul.jpg", QR_NAME_DEVICE}, {"COM1", QR_NAME_DEVICE}, {"AUX.jpg", QR_NAME_DEVICE},
    {"con", QR_NAME_DEVICE}, {"LPT1.jpg", QR_NAME_DEVICE}, {"CONOUT$", QR_NAME_DEVICE}, {"sub\\prn.jpg", QR_NAME_DEVICE},
    {"a<b.jpg", QR_NAME_FORBIDDEN}, {"a>b.jpg", QR_NAME_FORBIDDEN}, {"a|b.jpg", QR_NAME_FORBIDDEN},
    {"a?.jpg", QR_NAME_FORBIDDEN}, {"a*.jpg", QR_NAME_FORBIDDEN}, {"a\"b.jpg", QR_NAME_FORBIDDEN},
    {"a\x01.jpg", QR_NAME_FORBIDDEN},
    {"sub.\\x.jpg", QR_NAME_TRAILING}, {"sub \\x.jpg", QR_NAME_TRAILING},
    // Without their trailing blanks and dots, as Windows opens them: still a device, the folder
    // itself or its parent, or no name at all.
    {"NUL  ", QR_NAME_DEVICE}, {"com1.jpg. ", QR_NAME_DEVICE}, {"sub\\..", QR_NAME_FOLDER}, {"sub\\ . ", QR_NAME_FOLDER},
    {"sub\\", QR_NAME_FOLDER}, {". . ", QR_NAME_EMPTY}, {"..", QR_NAME_EMPTY},
    {"..\\x.jpg", QR_NAME_CLIMBS}, {"sub/../../x.jpg", QR_NAME_CLIMBS}, {"\\x.jpg", QR_NAME_ABSOLUTE},
    {"/etc/x.jpg", QR_NAME_ABSOLUTE}, {"C:x.jpg", QR_NAME_COLON}, {"", QR_NAME_EMPTY},
    {"desktop.ini", QR_NAME_DESKTOP_INI}, {"sub\\Desktop.INI", QR_NAME_DESKTOP_INI},
    {"x.{20D04FE0}\\a.jpg", QR_NAME_CLASS_ID},
    {"face.lnk", QR_NAME_SHELL_EXTENSION}, {"face.URL", QR_NAME_SHELL_EXTENSION}, {"face.scf", QR_NAME_SHELL_EXTENSION},
    {"face.jpg.exe", QR_NAME_SHELL_EXTENSION}, {"face.js", QR_NAME_SHELL_EXTENSION},
    {"face.library-ms", QR_NAME_SHELL_EXTENSION}, {"face.jpg.~123-4", QR_NAME_TEMPORARY},
};
// clang-format on

std::size_t Entries(const fs::path& dir) {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
}

// The reason names the name and the rule it broke, in the rule's own words.
void ExpectRuleSaid(const char* name, PlainReason rule) {
    char why[256];
    FormatReason(why, sizeof why, rule);
    char escaped[128];
    quenda_escape_text(escaped, sizeof escaped, name);
    const std::string reason = Reason();
    EXPECT_NE(reason.find(why), std::string::npos) << reason;
    EXPECT_NE(reason.find(escaped), std::string::npos) << reason;
}

}  // namespace

TEST(PhotoNames, OneRuleForUploadsAndDownloadsThatSaysWhy) {
    qtest::TempDir dir;
    const fs::path up = dir / "UpFiles", down = dir / "DownFiles";
    fs::create_directories(up / "sub");
    fs::create_directories(down / "sub");
    const Bytes wire = qtest::Block({10, 0, 10, qtest::Pattern(10)});
    unsigned char out[4096];
    for (const Refused& r : kRefused) {
        SCOPED_TRACE(r.name);
        {
            ClearReason();
            MemoryChannel ch(wire.data(), wire.size());
            EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), r.name), -2);
            EXPECT_EQ(ch.consumed(), 0u);
            EXPECT_EQ(Entries(down), 1u) << "only the subfolder: nothing was created";
            ExpectRuleSaid(r.name, r.rule);
        }
        ClearReason();
        MemoryChannel ch(nullptr, 0, out, sizeof out);
#ifndef _WIN32
        // Here such a file can be made (on Windows it would be the device): it is not sent.
        std::string native;
        for (const char* p = r.name; *p; ++p) native += *p == '\\' ? '/' : *p;
        const bool makeable = !native.empty() && !native.ends_with('/') && r.rule != QR_NAME_ABSOLUTE &&
                              r.rule != QR_NAME_CLIMBS && fs::path(native).filename() != "..";
        if (makeable) {
            fs::create_directories((up / native).parent_path());
            qtest::WriteBytes(up / native, qtest::Pattern(5));
        }
#endif
        EXPECT_EQ(qtest::SendFromFolder(ch, up.string().c_str(), r.name), -4);
        EXPECT_EQ(ch.sent(), 0u);
        ExpectRuleSaid(r.name, r.rule);
#ifndef _WIN32
        if (makeable) {
            EXPECT_TRUE(fs::exists(up / native)) << "a refused upload keeps its file";
        }
#endif
    }

    // A subfolder is part of a name both ways; the block heads carry the name alone.
    MemoryChannel in(wire.data(), wire.size());
    EXPECT_EQ(ReceivePhotoFile(in, down.string().c_str(), "sub\\face.jpg"), 0);
    EXPECT_TRUE(fs::exists(down / "sub" / "face.jpg"));
    qtest::WriteBytes(up / "sub" / "face.jpg", qtest::Pattern(5));
    MemoryChannel sent(nullptr, 0, out, sizeof out);
    EXPECT_EQ(qtest::SendFromFolder(sent, up.string().c_str(), "sub\\face.jpg"), 0);
    EXPECT_GT(sent.sent(), 0u);

    // Longer than PhotoFile holds: never a name of the record's.
    const std::string long_name(sizeof(STR8583::PhotoFile), 'a');
    ClearReason();
    MemoryChannel ch(wire.data(), wire.size());
    EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), long_name.c_str()), -2);
    ExpectRuleSaid(long_name.c_str(), QR_NAME_TOO_LONG);
}
