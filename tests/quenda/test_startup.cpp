// Start-up: binding Ozmic (and refusing to start without all eight exports), the attach
// hook seen from a separate program, and Zennor.ini with its defaults.
#include <gtest/gtest.h>

#include "reason.h"
#include "startup.h"
#include "support.h"

using namespace qtest;

namespace {

const char* const kExports[] = {"PackProc", "RetPackProc", "UnPackProc", "UnRetPackProc",
                                "Init8583", "CheckKeySync", "enpassword", "CreateStaticKey"};

std::string LibraryFile(const char* windows_name) {
    char out[256];
    EXPECT_GT(plat::library_file_name(windows_name, out, sizeof out), 0);
    return out;
}

fs::path BinDir() {
    char exe[1024];
    EXPECT_GT(plat::executable_path(exe, sizeof exe), 0);
    return fs::path(exe).parent_path();
}

// Runs the probe program from a folder holding a copy of Quenda and `ozmic` (a library of
// the build, copied under Ozmic's name; none when empty; the build's Ozmic comes with 3DES
// unless without_des3); its exit code, and what it printed in *said.
int ProbeWith(const std::string& ozmic, std::string* said = nullptr, bool without_des3 = false) {
    TempDir dir;
    const fs::path bin = BinDir();
    std::string probe = "quenda_probe";
#ifdef _WIN32
    probe += ".exe";
#endif
    fs::copy_file(bin / probe, dir / probe);
    fs::copy_file(bin / LibraryFile("Quenda.dll"), dir / LibraryFile("Quenda.dll"));
    if (!ozmic.empty()) {
        fs::copy_file(bin / LibraryFile(ozmic.c_str()), dir / LibraryFile("Ozmic.dll"));
        if (ozmic == "Ozmic.dll" && !without_des3)
            fs::copy_file(bin / LibraryFile("3DES.dll"), dir / LibraryFile("3DES.dll"));
    }
    const std::string program = (dir / probe).string();
    const std::string output = (dir / "said.txt").string();
    const char* argv[] = {program.c_str(), nullptr};
    plat::Process child;
    if (child.spawn(argv, output.c_str()) != plat::kOk) return -100;
    int code = -101;
    if (child.wait(120000, &code) != plat::kOk) return -102;
    if (said != nullptr) {
        const Bytes b = ReadBytes(output);
        said->assign(b.begin(), b.end());
    }
    return code;
}

}  // namespace

TEST(Startup, BindingNeedsAllEightExports) {
    quenda::OzmicBinding b;
    EXPECT_EQ(quenda::BindOzmic("quenda_no_such_library.dll", &b), -1);
    // The reason names the file looked for (and what the system said of it).
    EXPECT_NE(std::string(quenda::Reason()).find(LibraryFile("quenda_no_such_library.dll")), std::string::npos)
        << quenda::Reason();
    for (int lacking = 0; lacking < 8; ++lacking) {
        SCOPED_TRACE(kExports[lacking]);
        quenda::OzmicBinding got;
        const std::string name = std::string("quenda_fake_no_") + kExports[lacking] + ".dll";
        ASSERT_EQ(quenda::BindOzmic(name.c_str(), &got), -2);
        EXPECT_NE(std::string(quenda::Reason()).find(kExports[lacking]), std::string::npos) << quenda::Reason();
        // Resolved in order: those before the missing one are bound, none after it.
        void* slots[] = {reinterpret_cast<void*>(got.PackProc),      reinterpret_cast<void*>(got.RetPackProc),
                         reinterpret_cast<void*>(got.UnPackProc),    reinterpret_cast<void*>(got.UnRetPackProc),
                         reinterpret_cast<void*>(got.Init8583),      reinterpret_cast<void*>(got.CheckKeySync),
                         reinterpret_cast<void*>(got.enpassword),    reinterpret_cast<void*>(got.CreateStaticKey)};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(slots[i] != nullptr, i < lacking) << kExports[i];
    }
}

// The attach hook seen from an application: on Windows the load is refused; on POSIX the
// library loads, reports -1 from Quenda_Init and fails every entry point.
TEST(Startup, LibraryDoesNotStartWithoutACompleteOzmic) {
#ifdef _WIN32
    const int refused = 10;
#else
    const int refused = 20;
#endif
    std::string said;
    EXPECT_EQ(ProbeWith("", &said), refused) << "no Ozmic at all";
#ifndef _WIN32
    // Quenda_LastError names what was missing, as the loader said it.
    EXPECT_NE(said.find(LibraryFile("Ozmic.dll")), std::string::npos) << said;
#endif
    EXPECT_EQ(ProbeWith("quenda_fake_no_Init8583.dll", &said), refused) << "an Ozmic without Init8583";
#ifndef _WIN32
    EXPECT_NE(said.find("Init8583"), std::string::npos) << said;
    EXPECT_EQ(ProbeWith("Ozmic.dll", &said, true), refused) << "an Ozmic without its 3DES";
    EXPECT_NE(said.find(LibraryFile("3DES.dll")), std::string::npos) << said;
#endif
    EXPECT_EQ(ProbeWith("Ozmic.dll"), 0) << "the Ozmic of the build";
}

// Zennor.ini in the Windows directory ($WINDIR natively, the prefix's C:\windows under Wine).
TEST(Startup, ConfigDefaultsAndOverrides) {
    TempDir dir;
#ifdef _WIN32
    char windir[256];
    ASSERT_GT(plat::windows_directory(windir, sizeof windir), 0);
    const fs::path ini = fs::path(windir) / "Zennor.ini";
#else
    ASSERT_EQ(plat::set_env("WINDIR", dir.str().c_str()), plat::kOk);
    const fs::path ini = dir / "Zennor.ini";
#endif
    struct Case {
        const char* name;
        const char* file;  // null: no file
        const char* server;
        int port;
        const char* terminal;
        const char* code;
        const char* up;
        const char* down;
    } cases[] = {
        {"no file", nullptr, "127.0.0.1", 33333, "127.0.0.1", "0001", ".\\\\UpFiles", ".\\\\DownFiles"},
        {"empty file", "", "127.0.0.1", 33333, "127.0.0.1", "0001", ".\\\\UpFiles", ".\\\\DownFiles"},
        {"every key", "[SEND]\r\nIP=10.1.2.3\r\nPORT=4242\r\n[COMPINFO]\r\nIP=10.9.8.7\r\nCOMPID=0042\r\n"
                      "[DIR]\r\nSERVICEPATH=D:\\card\r\n",
         "10.1.2.3", 4242, "10.9.8.7", "0042", "D:\\card\\UpFiles", "D:\\card\\DownFiles"},
        {"other sections' keys do not count; a long COMPID is cut",
         "[COMPINFO]\r\nPORT=1\r\nCOMPID=123456\r\n[DIR]\r\nSERVICEPATH=C:\\svc\\\r\n", "127.0.0.1", 33333,
         "127.0.0.1", "1234", "C:\\svc\\\\UpFiles", "C:\\svc\\\\DownFiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(ini, ec);
        if (c.file) WriteBytes(ini, Bytes(c.file, c.file + std::strlen(c.file)));
        quenda::Config config;
        quenda::ReadConfig(&config);
        EXPECT_STREQ(config.server_address, c.server);
        EXPECT_EQ(config.server_port, c.port);
        EXPECT_STREQ(config.terminal_address, c.terminal);
        EXPECT_STREQ(config.terminal_code, c.code);
        EXPECT_STREQ(config.upload_folder, c.up);
        EXPECT_STREQ(config.download_folder, c.down);
    }
    std::error_code ec;
    fs::remove(ini, ec);
#ifndef _WIN32
    plat::set_env("WINDIR", nullptr);
#endif
}
