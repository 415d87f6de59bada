// Start-up: binding Ozmic (and refusing to start without all eight exports), the attach
// hook seen from a separate program, and Zennor.ini with its defaults.
#include <gtest/gtest.h>

#include <regex>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "call_reason.h"
#include "reason_words.h"
#include "startup.h"
#include "support.h"

using namespace qtest;

#ifdef _WIN32
// Declared here rather than through <windows.h>, whose macros collide with names of ours.
extern "C" __declspec(dllimport) unsigned __stdcall GetSystemDirectoryA(char* out, unsigned size);
#endif

namespace {

const char* const kExports[] = {"PackProc", "RetPackProc",  "UnPackProc", "UnRetPackProc",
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

// What the probe program said and left behind.
struct ProbeRun {
    int code = -1;       // its exit code (probe.cpp); -100 and below: it did not run
    std::string said;    // standard output: the start-up's reason (Quenda_LastError)
    std::string err;     // standard error (POSIX only)
    std::string log;     // ReqErr.log in its folder, its current folder
    std::string folder;  // its folder, where Quenda lies
};

// Runs the probe program from a folder holding a copy of Quenda and `ozmic` (a library of
// the build, copied under Ozmic's name; none when empty; the build's Ozmic comes with 3DES
// unless without_des3); with XDG_RUNTIME_DIR set to `runtime` when given.
ProbeRun Probe(const std::string& ozmic, bool without_des3 = false, const fs::path& runtime = {}) {
    ProbeRun run;
    TempDir dir;
    run.folder = dir.path().string();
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
    const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = old_runtime != nullptr ? old_runtime : "";
    if (!runtime.empty()) plat::set_env("XDG_RUNTIME_DIR", runtime.string().c_str());
#ifndef _WIN32
    // The child's standard error is this process's at the start: a file, for that while.
    const fs::path err_file = dir / "err.txt";
    std::fflush(stderr);
    const int saved_err = ::dup(2);
    const int err_fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err_fd, 2);
    ::close(err_fd);
#endif
    plat::Process child;
    const int spawned = child.spawn(argv, output.c_str());
#ifndef _WIN32
    ::dup2(saved_err, 2);
    ::close(saved_err);
#endif
    if (!runtime.empty()) plat::set_env("XDG_RUNTIME_DIR", old_runtime != nullptr ? saved_runtime.c_str() : nullptr);
    if (spawned != plat::kOk) {
        run.code = -100;
        return run;
    }
    if (child.wait(120000, &run.code) != plat::kOk) {
        run.code = -102;
        return run;
    }
    auto text = [](const fs::path& p) {
        const Bytes b = ReadBytes(p);
        return std::string(b.begin(), b.end());
    };
    run.said = text(output);
    run.log = text(dir / "ReqErr.log");
#ifndef _WIN32
    run.err = text(err_file);
#endif
    return run;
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
        void* slots[] = {reinterpret_cast<void*>(got.PackProc),   reinterpret_cast<void*>(got.RetPackProc),
                         reinterpret_cast<void*>(got.UnPackProc), reinterpret_cast<void*>(got.UnRetPackProc),
                         reinterpret_cast<void*>(got.Init8583),   reinterpret_cast<void*>(got.CheckKeySync),
                         reinterpret_cast<void*>(got.enpassword), reinterpret_cast<void*>(got.CreateStaticKey)};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(slots[i] != nullptr, i < lacking) << kExports[i];
    }
}

// The attach hook seen from an application: on Windows the load is refused, and the reason
// goes to ReqErr.log in the current folder as one failure line; on POSIX the library loads,
// reports -1 from Quenda_Init with the reason and fails every entry point.
TEST(Startup, LibraryDoesNotStartWithoutACompleteOzmic) {
#ifdef _WIN32
    const int refused = 10;
#else
    const int refused = 20;
#endif
    struct Case {
        const char* name;
        const char* ozmic;
        bool without_des3;
        std::vector<std::string> words;    // in the reason (POSIX: as the loader said it)
        std::vector<std::string> windows;  // also in the reason on Windows: the system's errors
        // clang-format off
    } cases[] = {
        {"no Ozmic at all", "", false, {kWordStartup, LibraryFile("Ozmic.dll")}, {std::string(kWordOsError) + "126"}},
        {"an Ozmic without Init8583", "quenda_fake_no_Init8583.dll", false, {kWordStartup, "Init8583"}, {}},
        {"an Ozmic without its 3DES", "Ozmic.dll", true, {kWordStartup, LibraryFile("3DES.dll")},
         {std::string(kWordOsError) + "1114", std::string(kWordOsError) + "2"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeRun run = Probe(c.ozmic, c.without_des3);
        EXPECT_EQ(run.code, refused);
#ifdef _WIN32
        // Nobody can ask a library that did not load: its one failure line says why, with
        // the system's error number, as every failure line of the log does.
        const std::string& reason = run.log;
        EXPECT_TRUE(
            std::regex_match(run.log, std::regex("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} [^\\r\\n]+\\r\\r\\n")))
            << "one line: " << run.log;
        EXPECT_NE(run.log.find(kWordLoadRefused), std::string::npos) << run.log;
        for (const std::string& word : c.windows)
            EXPECT_NE(reason.find(word), std::string::npos) << "'" << word << "' is missing from: " << reason;
#else
        const std::string& reason = run.said;  // the library loads and says why itself
#endif
        for (const std::string& word : c.words)
            EXPECT_NE(reason.find(word), std::string::npos) << "'" << word << "' is missing from: " << reason;
        if (c.ozmic[0] == '\0') {
            // Found nowhere: the reason says where it was looked for, Quenda's folder first (on
            // POSIX after the names given to the loader's own search).
            EXPECT_NE(reason.find(run.folder), std::string::npos) << reason;
#ifdef _WIN32
            char system[260];
            ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
            EXPECT_NE(reason.find(std::string(system) + ";"), std::string::npos) << reason;
            EXPECT_LT(reason.find(run.folder), reason.find(system)) << reason;
#endif
        }
    }
    const ProbeRun started = Probe("Ozmic.dll");
    EXPECT_EQ(started.code, 0) << "the Ozmic of the build";
    EXPECT_EQ(started.log, "");
}

#ifndef _WIN32
// A named-objects folder someone else could use, where this user's objects go: start-up
// fails, standard error has the line that says so, and Quenda_LastError gives the same.
TEST(Startup, APlantedNamedObjectsFolderStopsTheStartUp) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a folder of mode 0755");
        TempDir runtime;
        fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
        const fs::path objects = runtime / ("cc." + std::to_string(::geteuid()));
        if (link) {
            fs::create_directory(runtime / "elsewhere");
            fs::permissions(runtime / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
            fs::create_directory_symlink(runtime / "elsewhere", objects);
        } else {
            fs::create_directory(objects);
            fs::permissions(objects, static_cast<fs::perms>(0755), fs::perm_options::replace);
        }
        const ProbeRun run = Probe("Ozmic.dll", false, runtime.path());
        EXPECT_EQ(run.code, 20) << run.err;
        const std::size_t at = run.err.find("named objects folder " + objects.string() + " refused: ");
        ASSERT_NE(at, std::string::npos) << run.err;
        const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
        EXPECT_NE(run.said.find(kWordStartup), std::string::npos) << run.said;
        EXPECT_NE(run.said.find(line), std::string::npos) << "reason: " << run.said << "\nstandard error: " << line;
    }
}
#endif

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
        // clang-format off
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
    // clang-format on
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

namespace {

// ASCII text as UTF-16, with or without its byte order mark.
Bytes Utf16(const std::string& text, bool little_endian, bool mark) {
    Bytes b;
    if (mark) b = little_endian ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
    for (const char c : text) {
        const unsigned char pair[2] = {static_cast<unsigned char>(little_endian ? c : 0),
                                       static_cast<unsigned char>(little_endian ? 0 : c)};
        b.insert(b.end(), pair, pair + 2);
    }
    return b;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

// A Zennor.ini that is wrong says so: the values in force stay what the profile functions
// read, but what is wrong is named, with the file, section, key and value, in the note every
// failure's reason ends with. Under Wine the system's reader takes a UTF-8 mark and UTF-16
// text, which the real Windows reads differently: those rows assert only what is true of
// every reader.
TEST(Startup, WrongSettingsSaySo) {
    TempDir dir;
#ifdef _WIN32
    char windir[256];
    ASSERT_GT(plat::windows_directory(windir, sizeof windir), 0);
    const fs::path ini = fs::path(windir) / "Zennor.ini";
#else
    ASSERT_EQ(plat::set_env("WINDIR", dir.str().c_str()), plat::kOk);
    const fs::path ini = dir / "Zennor.ini";
#endif
    const std::string good = "[SEND]\r\nIP=10.1.2.3\r\nPORT=4242\r\n[COMPINFO]\r\nCOMPID=0042\r\n";
    struct Case {
        const char* name;
        Bytes file;
        unsigned problems;               // each of these
        unsigned absent;                 // none of these
        int port;                        // the port in force; -1: not asserted
        std::vector<std::string> words;  // in the note
    };
    const unsigned all = quenda::kIniUnreadable | quenda::kIniUtf8Bom | quenda::kIniUtf16 | quenda::kIniNoSend |
                         quenda::kIniBadPort | quenda::kIniPortNotPlain | quenda::kIniEmptyIp;
    // clang-format off
    const Case cases[] = {
        {"right", Text(good), 0, all, 4242, {}},
        {"a UTF-8 byte order mark before [SEND]", Text("\xEF\xBB\xBF" + good), quenda::kIniUtf8Bom,
         all & ~(quenda::kIniUtf8Bom | quenda::kIniNoSend), -1, {"UTF-8", "EF BB BF"}},
        {"UTF-16 with its mark", Utf16(good, true, true), quenda::kIniUtf16, quenda::kIniUtf8Bom, -1, {"UTF-16"}},
        {"UTF-16 big-endian without a mark", Utf16(good, false, false), quenda::kIniUtf16, quenda::kIniUtf8Bom, -1,
         {"UTF-16"}},
        {"no [SEND] section", Text("[COMPINFO]\r\nCOMPID=0042\r\n"), quenda::kIniNoSend,
         all & ~quenda::kIniNoSend, 33333, {"[SEND]", "127.0.0.1:33333"}},
        {"[SEND] without IP or PORT", Text("[SEND]\r\nIPADDR=1.2.3.4\r\n"), quenda::kIniNoSend,
         all & ~quenda::kIniNoSend, 33333, {"[SEND]"}},
        {"PORT not a number", Text("[SEND]\r\nIP=10.1.2.3\r\nPORT=abc\r\n"), quenda::kIniBadPort,
         all & ~quenda::kIniBadPort, 0, {"[SEND] PORT=\"abc\"", "65535", "0"}},
        {"PORT past 65535", Text("[SEND]\r\nPORT=70000\r\n"), quenda::kIniBadPort, all & ~quenda::kIniBadPort,
         70000, {"[SEND] PORT=\"70000\""}},
        {"PORT 0", Text("[SEND]\r\nPORT=0\r\n"), quenda::kIniBadPort, all & ~quenda::kIniBadPort, 0,
         {"[SEND] PORT=\"0\""}},
        {"PORT with more after the number", Text("[SEND]\r\nPORT=80 # web\r\n"), quenda::kIniPortNotPlain,
         all & ~quenda::kIniPortNotPlain, 80, {"[SEND] PORT=\"80 # web\"", "80"}},
        {"PORT with a control byte", Text("[SEND]\r\nPORT=\x1B[2J\r\n"), quenda::kIniBadPort,
         all & ~quenda::kIniBadPort, 0, {"\\x1B[2J"}},
        {"IP empty", Text("[SEND]\r\nIP=\r\nPORT=4242\r\n"), quenda::kIniEmptyIp, all & ~quenda::kIniEmptyIp, 4242,
         {"[SEND] IP"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(ini, c.file);
        quenda::Config config;
        quenda::ReadConfig(&config);
        EXPECT_TRUE(config.ini_found);
        EXPECT_EQ(config.problems & c.problems, c.problems) << config.problems;
        EXPECT_EQ(config.problems & c.absent, 0u) << config.problems;
        if (c.port >= 0) {
            EXPECT_EQ(config.server_port, c.port);
        }
        char note[quenda::kReasonSize];
        quenda::FormatConfigNote(config, note, sizeof note);
        const std::string said = note;
        EXPECT_NE(said.find(config.ini_path), std::string::npos) << said;
        for (const std::string& word : c.words)
            EXPECT_NE(said.find(word), std::string::npos) << "'" << word << "' is missing from: " << said;
        EXPECT_EQ(said.find('\x1B'), std::string::npos) << "a control byte from the file reaches the log";
    }
    std::error_code ec;
    fs::remove(ini, ec);
#ifndef _WIN32
    // $WINDIR set and no Zennor.ini in it: the note says which file was looked for, and why
    // /etc/Zennor.ini was not.
    quenda::Config config;
    quenda::ReadConfig(&config);
    EXPECT_FALSE(config.ini_found);
    EXPECT_EQ(config.problems, 0u);
    char note[quenda::kReasonSize];
    quenda::FormatConfigNote(config, note, sizeof note);
    for (const std::string& word : {(dir / "Zennor.ini").string(), std::string("$WINDIR"),
                                    std::string("/etc/Zennor.ini"), std::string(kWordIniMissing)})
        EXPECT_NE(std::string(note).find(word), std::string::npos) << "'" << word << "' is missing from: " << note;
    plat::set_env("WINDIR", nullptr);
#endif
}
