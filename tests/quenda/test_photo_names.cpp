// Photo names that Windows reads as a device or as another file than they say: the data
// service chooses download names, so they are refused both ways, on every platform, before a
// byte is read or sent.
#include <gtest/gtest.h>

#include "memory_channel.h"
#include "photo_support.h"
#include "support.h"

using namespace quenda;
using qtest::Bytes;
namespace fs = std::filesystem;

namespace {

// clang-format off
const char* const kRefused[] = {
    "NUL", "nul.jpg", "COM1", "AUX.jpg", "con", "LPT1.jpg", "CONOUT$", "sub\\prn.jpg",
    "a<b.jpg", "a>b.jpg", "a|b.jpg", "a?.jpg", "a*.jpg", "a\"b.jpg", "a\x01.jpg",
    "sub.\\x.jpg", "sub \\x.jpg",
    // Without their trailing blanks and dots, as Windows opens them: still a device, the folder
    // itself or its parent, or no name at all.
    "NUL  ", "com1.jpg. ", "sub\\..", "sub\\ . ", "sub\\", ". . ", "..",
};
// clang-format on

std::size_t Entries(const fs::path& dir) {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

TEST(PhotoNames, DeviceNamesAndForbiddenCharactersAreRefusedBothWays) {
    qtest::TempDir dir;
    const fs::path up = dir / "UpFiles", down = dir / "DownFiles";
    fs::create_directories(up / "sub");
    fs::create_directories(down / "sub");
    const Bytes wire = qtest::Block({10, 0, 10, qtest::Pattern(10)});
    unsigned char out[4096];
    for (const char* name : kRefused) {
        SCOPED_TRACE(name);
        {
            MemoryChannel ch(wire.data(), wire.size());
            EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), name), -2);
            EXPECT_EQ(ch.consumed(), 0u);
            EXPECT_EQ(Entries(down), 1u) << "only the subfolder: nothing was created";
        }
        MemoryChannel ch(nullptr, 0, out, sizeof out);
#ifndef _WIN32
        // Here such a file can be made (on Windows it would be the device): it is not sent.
        std::string native;
        for (const char* p = name; *p; ++p) native += *p == '\\' ? '/' : *p;
        const bool file = !native.ends_with('/') && fs::path(native).filename() != "..";
        if (file) {
            fs::create_directories((up / native).parent_path());
            qtest::WriteBytes(up / native, qtest::Pattern(5));
        }
        EXPECT_EQ(qtest::SendFromFolder(ch, up.string().c_str(), name), -4);
        if (file) {
            EXPECT_TRUE(fs::exists(up / native)) << "a refused upload keeps its file";
        }
#else
        EXPECT_EQ(qtest::SendFromFolder(ch, up.string().c_str(), name), -4);
#endif
        EXPECT_EQ(ch.sent(), 0u);
    }
}

// Names a file browser acts on when it shows the download folder (its settings, shortcuts,
// programs), and names of the form of a download's own temporary file, are refused for
// downloads before a byte is read. An upload only reads its file: such a name still goes up.
TEST(PhotoNames, DownloadsRefuseNamesABrowserActsOn) {
    qtest::TempDir dir;
    const fs::path up = dir / "UpFiles", down = dir / "DownFiles";
    fs::create_directories(up);
    fs::create_directories(down / "sub");
    const Bytes wire = qtest::Block({10, 0, 10, qtest::Pattern(10)});
    for (const char* name : {"desktop.ini", "sub\\Desktop.INI", "face.lnk", "face.URL", "face.scf", "face.jpg.exe",
                             "face.js", "face.library-ms", "face.jpg.~123-4"}) {
        SCOPED_TRACE(name);
        MemoryChannel ch(wire.data(), wire.size());
        EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), name), -2);
        EXPECT_EQ(ch.consumed(), 0u);
        EXPECT_EQ(Entries(down), 1u) << "only the subfolder: nothing was created";
    }
    MemoryChannel ok(wire.data(), wire.size());
    EXPECT_EQ(ReceivePhotoFile(ok, down.string().c_str(), "face.jpg"), 0);

    qtest::WriteBytes(up / "face.lnk", qtest::Pattern(5));
    unsigned char out[4096];
    MemoryChannel ch(nullptr, 0, out, sizeof out);
    EXPECT_EQ(qtest::SendFromFolder(ch, up.string().c_str(), "face.lnk"), 0);
    EXPECT_GT(ch.sent(), 0u);
}
