// reqtran --check: a terminal's health line by line, reconciled with what the stand-in data
// service saw; a wrong setting, a missing folder, an unwritable log or a service that is not
// there each fail with what to do; and every program's --version says what keys it carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "cc_version.h"
#include "tests/support/standin.h"

namespace {

namespace fs = std::filesystem;

// A terminal's folder (photo folders, the current folder for ReqErr.log) and its Zennor.ini
// in the Windows directory ($WINDIR natively: a folder of the test's own).
class CheckedTerminal {
public:
    explicit CheckedTerminal(const testsupport::TempDir& dir) : dir_(dir.path()) {
#ifdef _WIN32
        char windir[512];
        EXPECT_GT(plat::windows_directory(windir, sizeof windir), 0);
        ini_ = fs::path(windir) / "Zennor.ini";
#else
        fs::create_directories(dir_ / "win");
        EXPECT_EQ(plat::set_env("WINDIR", (dir_ / "win").string().c_str()), plat::kOk);
        ini_ = dir_ / "win" / "Zennor.ini";
#endif
        EXPECT_EQ(plat::set_env("CC_CLOCK_MODE", "record"), plat::kOk);  // never the real clock
        fs::create_directories(dir_ / "term" / "UpFiles");
        fs::create_directories(dir_ / "term" / "DownFiles");
        fs::create_directories(dir_ / "work");
    }
    ~CheckedTerminal() {
        std::error_code ec;
        fs::remove(ini_, ec);
#ifndef _WIN32
        plat::set_env("WINDIR", nullptr);
#endif
    }
    const fs::path& ini() const { return ini_; }
    // A Zennor.ini naming the service's port (PORT= as given) and the terminal's folder.
    std::string settings(const std::string& port) const {
        return "[COMPINFO]\r\nCOMPID=0042\r\n[SEND]\r\nIP=127.0.0.1\r\nPORT=" + port +
               "\r\n[DIR]\r\nSERVICEPATH=" + (dir_ / "term").string() + "\r\n";
    }
    void write(const std::string& text) const { testsupport::write_text(ini_, text); }
    // reqtran --check ... run in the terminal's working folder; its exit status.
    int check(const std::vector<std::string>& args, std::string* out) const {
        std::vector<std::string> all = {"--check"};
        all.insert(all.end(), args.begin(), args.end());
        const fs::path old = fs::current_path();
        fs::current_path(dir_ / "work");  // ReqErr.log goes here
        const int status = testsupport::run_program("reqtran", all, "", dir_, out, nullptr, 60000);
        fs::current_path(old);
        return status;
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_, ini_;
};

// The line of the output that starts with `start`, or "".
std::string LineStarting(const std::string& out, const std::string& start) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

// The stand-in's second line, from its folder: its key material's fingerprints.
std::string ServiceFingerprints(const fs::path& folder) {
    const std::string out = testsupport::read_text(folder / "stdout.txt");
    const std::size_t at = out.find("fingerprints (compare with reqtran --check on a terminal): ");
    if (at == std::string::npos) return "";
    const std::size_t from = out.find(": ", at) + 2;
    std::string line = out.substr(from, out.find('\n', from) - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows writes text lines CR LF
    return line;
}

TEST(ReqtranCheck, AHealthyTerminalCanWorkAndAgreesWithTheService) {
    testsupport::TempDir dir("reqtran-check");
    testsupport::StandIn service;
    std::string why;
    ASSERT_TRUE(service.start(dir / "standin", {"--settle-date", "20261215", "--clock", "20261215093000"}, &why))
        << why;
    const CheckedTerminal terminal(dir);
    terminal.write(terminal.settings(std::to_string(service.port())));
    std::string out;
    EXPECT_EQ(terminal.check({"--reader"}, &out), 0) << out;
    const std::string at = "127.0.0.1:" + std::to_string(service.port());
    for (const std::string& line : {
             std::string("ok       library   Quenda: "),
             std::string("ok       library   Ozmic: "),
             std::string("warning  library   3DES: "),  // the build's stand-in
             std::string("warning  reader    rf_carddll: "),
             std::string("ok       settings  ") + terminal.ini().string(),
             std::string("ok       settings  [SEND] PORT = ") + std::to_string(service.port()),
             std::string("ok       settings  [COMPINFO] COMPID = 0042"),
             std::string("ok       settings  [COMPINFO] IP not given: its default 127.0.0.1 holds"),
             std::string("ok       photos    upload folder "),
             std::string("ok       photos    download folder "),
             std::string("ok       log       ReqErr.log in the current folder "),
             std::string("ok       service   connected to ") + at,
             std::string("ok       service   sign-on answered Return 0000: work date 20261215; it asked to set "
                         "the clock to 2026-12-15 09:30:00 (recording mode: not set)"),
             std::string("ok       clock     recording mode"),
             std::string("result   the terminal can work"),
         })
        EXPECT_NE(LineStarting(out, line), "") << "no line '" << line << "' in:\n" << out;
    EXPECT_NE(LineStarting(out, "warning  library   3DES: ").find("stand-in"), std::string::npos) << out;
    EXPECT_EQ(LineStarting(out, "fails"), "") << out;
    EXPECT_EQ(LineStarting(out, "warning  keys      demo keys") != "", CC_DEMO_KEYS == 1) << out;

    // The terminal's fingerprints are the ones the service printed when it started: both come
    // from one build.
    const std::string theirs = ServiceFingerprints(dir / "standin");
    ASSERT_FALSE(theirs.empty());
    EXPECT_NE(LineStarting(out, "ok       keys      fingerprints").find(": " + theirs), std::string::npos)
        << theirs << "\n"
        << out;

    // What the service saw: one sign-on, answered 0000, from this terminal; nothing else ran.
    service.wait_exchanges(2);
    int signons = 0;
    for (const LogLine& x : service.exchanges()) {
        const auto code = x.find("trcd");
        if (code == x.end() || code->second.empty() || code->second == "?") continue;
        EXPECT_EQ(code->second, "3700") << "the check runs no transaction";
        ++signons;
    }
    EXPECT_EQ(signons, 1);
}

// Each broken piece fails (or warns) with what to do, and the exit status says whether the
// terminal can work.
TEST(ReqtranCheck, WhatIsWrongFailsWithWhatToDo) {
    testsupport::TempDir dir("reqtran-check-wrong");
    testsupport::StandIn service;
    std::string why;
    ASSERT_TRUE(service.start(dir / "standin", {}, &why)) << why;
    const CheckedTerminal terminal(dir);
    const std::string port = std::to_string(service.port());
    plat::Socket probe = plat::kNoSocket;
    std::uint16_t dead = 0;
    ASSERT_EQ(plat::net_start(), plat::kOk);
    ASSERT_EQ(plat::tcp_listen(&probe, nullptr, 0, 1), plat::kOk);
    ASSERT_EQ(plat::tcp_local_port(probe, &dead), plat::kOk);
    plat::tcp_close(&probe);  // nothing listens there now
    const fs::path down = dir / "term" / "DownFiles";
    const fs::path log = dir / "work" / "ReqErr.log";
    struct Row {
        const char* name;
        std::string ini;
        std::function<void()> before, after;
        int status;
        std::vector<std::string> lines;  // each the start of a line of the output
    };
    auto nothing = [] {};
    // clang-format off
    const Row rows[] = {
        {"PORT is no port", terminal.settings("abc"), nothing, nothing, 1,
         {"fails    settings  [SEND] PORT = \"abc\" is not a port number from 1 to 65535 (read as 0). Do: write the "
          "data service's port",
          "fails    service   no connection tried"}},
        {"PORT with more than a number", terminal.settings(port + " ;"), nothing, nothing, 0,
         {"warning  settings  [SEND] PORT = \"" + port + " ;\" is read as " + port + ". Do: "}},
        {"nothing listens", terminal.settings(std::to_string(dead)), nothing, nothing, 1,
         {"fails    service   cannot connect to 127.0.0.1:" + std::to_string(dead)}},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + terminal.settings(port), nothing, nothing, 0,
         {"warning  settings  " + terminal.ini().string() + " begins with a UTF-8 byte order mark"}},
        {"no download folder", terminal.settings(port), [&] { fs::remove(down); }, [&] { fs::create_directory(down); },
         1, {"fails    photos    download folder " + down.string() + " is missing"}},
        {"a log that cannot be written", terminal.settings(port), [&] {
             fs::remove(log);
             fs::create_directory(log);
         },
         [&] { fs::remove(log); }, 1, {"fails    log       ReqErr.log in the current folder "}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        terminal.write(row.ini);
        row.before();
        std::string out;
        EXPECT_EQ(terminal.check({}, &out), row.status) << out;
        row.after();
        for (const std::string& line : row.lines)
            EXPECT_NE(LineStarting(out, line), "") << "no line '" << line << "' in:\n" << out;
        EXPECT_NE(
            LineStarting(out, row.status == 0 ? "result   the terminal can work" : "result   the terminal cannot work"),
            "")
            << out;
    }
#ifndef _WIN32
    // $WINDIR names a folder without Zennor.ini: the check says which file it looked for.
    std::error_code ec;
    fs::remove(terminal.ini(), ec);
    std::string out;
    terminal.check({"--timeout", "2"}, &out);
    EXPECT_NE(LineStarting(out, "warning  settings  no Zennor.ini: looked for " + terminal.ini().string() +
                                    " (the folder $WINDIR names; /etc/Zennor.ini is not read while $WINDIR is set)"),
              "")
        << out;
#endif
    // --check runs alone; --reader goes with it.
    std::string said;
    EXPECT_EQ(testsupport::run_program("reqtran", {"--check", "TrCd=1010"}, "", dir.path(), &said), 2) << said;
    EXPECT_EQ(testsupport::run_program("reqtran", {"--reader", "--journal"}, "", dir.path(), &said), 2) << said;
}

// Every program says in its --version whether it carries the public demonstration keys, or
// else the fingerprint of its key material.
TEST(Versions, SayWhatKeysTheyCarry) {
    testsupport::TempDir dir("versions");
    const std::string note = CC_DEMO_KEYS ? "demo keys" : "key fingerprint " + std::string(CC_KEY_FINGERPRINT_ALL);
    for (const char* program : {"reqtran", "frameinspect", "zennor-standin"}) {
        std::string out;
        ASSERT_EQ(testsupport::run_program(program, {"--version"}, "", dir.path(), &out), 0) << program;
        // The revision is the one each program was configured with; the key note is the build's.
        const std::string head = std::string(program) + " " + CC_VERSION + " (", tail = "), " + note + "\n";
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        EXPECT_TRUE(out.size() > tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0) << out;
    }
}

}  // namespace
