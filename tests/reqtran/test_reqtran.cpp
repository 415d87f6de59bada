// The member-name table that reqtran and the stand-in share, reqtran's refusals, its exit
// statuses and what it says of a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "tests/support/standin.h"
#include "membernames.h"

namespace {

TEST(MemberNames, CoverTheRecordExactly) {
    // Every byte of the record belongs to at most one member, and the widths are the record's.
    std::vector<int> owner(sizeof(STR8583), 0);
    for (const ozmic::MemberInfo& m : ozmic::str8583_members()) {
        ASSERT_LE(m.offset + m.width, sizeof(STR8583)) << m.name;
        for (int i = 0; i < m.width; ++i) owner[m.offset + i]++;
    }
    for (std::size_t i = 0; i < owner.size(); ++i) EXPECT_LE(owner[i], 1) << "byte " << i;
    const ozmic::MemberInfo* m = ozmic::find_member("CertStr2");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->offset, offsetof(STR8583, CertStr2));
    EXPECT_EQ(m->width, 256);
    EXPECT_EQ(ozmic::find_member("trcd"), nullptr) << "names are case-sensitive, as in the record";
}

TEST(MemberNames, ValuesAreStoredOrRefusedWithAReason) {
    struct Case {
        const char* arg;
        bool ok;
        const char* reason_part;
    };
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) {
        STR8583 rec{};
        std::string why;
        EXPECT_EQ(ozmic::set_member_assignment(rec, c.arg, &why), c.ok) << c.arg;
        EXPECT_NE(why.find(c.reason_part), std::string::npos) << c.arg << " -> " << why;
    }
}

TEST(MemberNames, StoreAndShowRoundTrip) {
    STR8583 rec{};
    std::string why;
    for (const char* a : {"TranAmt=4294967295", "Days=7", "Sex=F", "Name=Wang", "PhotoFile=sub\\a.jpg"})
        ASSERT_TRUE(ozmic::set_member_assignment(rec, a, &why)) << why;
    EXPECT_EQ(rec.TranAmt, 4294967295u);
    EXPECT_EQ(rec.Days, 7);
    std::vector<std::string> shown;
    for (const ozmic::MemberInfo& m : ozmic::str8583_members())
        if (!ozmic::member_is_empty(rec, m)) shown.push_back(std::string(m.name) + "=" + ozmic::format_member(rec, m));
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Name=Wang", "Sex=F", "TranAmt=4294967295", "PhotoFile=sub\\a.jpg", "Days=7"}));

    // A text filled to its last byte (no terminator) is shown within its member; control bytes escaped.
    std::memset(rec.TrCd, 'A', sizeof rec.TrCd);
    rec.Return[0] = '\n';
    EXPECT_EQ(ozmic::format_member(rec, *ozmic::find_member("TrCd")), "AAAAA");
    EXPECT_EQ(ozmic::format_member(rec, *ozmic::find_member("Return")), "\\x0A");
}

TEST(ReqtranCommandLine, RefusesBadArgumentsBeforeLoadingAnything) {
    testsupport::TempDir dir("reqtran-test");
    const std::string exe = testsupport::program("reqtran").string();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // clang-format off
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
    // clang-format on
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

// reqtran started with its standard input read from a text (a password typed or piped in).
int RunReqtran(const std::vector<std::string>& args, const std::string& input, const testsupport::TempDir& dir,
               std::string* out, std::string* err = nullptr) {
    return testsupport::run_program("reqtran", args, input, dir.path(), out, err);
}

// Passwords and keys given as values on the command line show in the process list while the
// exchange runs: they are refused (before anything is loaded), and the message says to give
// them as Member=- on standard input. --encrypt-pass takes '-' only.
TEST(ReqtranCommandLine, SecretsAreRefusedAsValuesOnTheCommandLine) {
    testsupport::TempDir dir("reqtran-secret-args");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // clang-format off
    const Case cases[] = {
        {{"TrCd=1010", "Pwd=Secret42"}, "Pwd=-"},
        {{"TrCd=1742", "Pwd=-", "NewPwd=New67890"}, "NewPwd=-"},
        {{"TrCd=3700", "Dynamickey=0123456789ABCDEF"}, "Dynamickey=-"},
        {{"TrCd=1010", "Pwd="}, "Pwd=-"},
        {{"TrCd=1010", "--then", "TrCd=1010", "Pwd=x"}, "Pwd=-"},
        {{"--encrypt-pass", "123456"}, "--encrypt-pass takes '-' only"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::string out, err;
        EXPECT_EQ(RunReqtran(c.args, "Old12345\n", dir, &out, &err), 2) << out << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("process list"), std::string::npos) << err;
        for (const char* secret : {"Secret42", "New67890", "0123456789ABCDEF", "123456"}) {
            EXPECT_EQ(out.find(secret), std::string::npos) << secret;
            EXPECT_EQ(err.find(secret), std::string::npos) << secret;
        }
    }
    // The help says how they are given.
    std::string out;
    ASSERT_EQ(RunReqtran({"--help"}, "", dir, &out), 0);
    EXPECT_NE(out.find("--encrypt-pass -"), std::string::npos) << out;
    EXPECT_NE(out.find("Pwd, NewPwd and Dynamickey take only '-'"), std::string::npos) << out;
}

// A value on standard input longer than its member, or a password longer than the six
// characters Encrypt_Pass takes, is refused with a message that says so: nothing is sent or
// encrypted, and however long the line, no more of it than the member holds is read.
TEST(ReqtranCommandLine, OverLongValuesOnStandardInputAreRefused) {
    testsupport::TempDir dir("reqtran-long-values");
    const std::string huge(100000, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* says;
    };
    // clang-format off
    const Case cases[] = {
        {"a password of 7 characters", {"--encrypt-pass", "-"}, "1234567\n", 2,
         "longer than the 6 characters Encrypt_Pass takes"},
        {"a password of 100000 characters", {"--encrypt-pass", "-"}, huge + "\n", 2,
         "longer than the 6 characters Encrypt_Pass takes"},
        {"a password of 6 characters and a CR", {"--encrypt-pass", "-"}, "123456\r\n", 0, "encrypted "},
        {"Pwd of 17 characters", {"TrCd=1010", "Pwd=-"}, "12345678901234567\n", 2,
         "Pwd=-: the value on standard input is longer than the 16 characters Pwd holds"},
        {"Pwd of 100000 characters, no line end", {"TrCd=1010", "Pwd=-"}, huge, 2,
         "Pwd=-: the value on standard input is longer than the 16 characters Pwd holds"},
        {"a number of 11 digits", {"TrCd=1010", "TranAmt=-"}, "12345678901\n", 2,
         "TranAmt=-: the value on standard input is longer than the 10 characters TranAmt holds"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, err;
        EXPECT_EQ(RunReqtran(c.args, c.input, dir, &out, &err), c.status) << out << err;
        EXPECT_NE((c.status == 0 ? out : err).find(c.says), std::string::npos) << out << err;
        if (c.status != 0) {
            EXPECT_EQ(out.find("encrypted"), std::string::npos) << out;
            EXPECT_EQ(out.find("ReqTran"), std::string::npos) << out;
            EXPECT_EQ(err.find("1234567"), std::string::npos) << "the refused value is not shown";
        }
    }
}

// Passwords and keys: masked in what reqtran prints unless --show-secrets, and any value can
// come from standard input (Member=-) instead of the command line every user can see.
TEST(ReqtranSecrets, MaskedUnlessAskedAndTakenFromStandardInput) {
    testsupport::TempDir dir("reqtran-secrets");
    testsupport::StandIn service;
    std::string why;
    ASSERT_TRUE(service.start(dir / "standin", {}, &why)) << why;
    // A port where nothing listens: the transaction fails and the record shows what was sent.
    plat::Socket probe = plat::kNoSocket;
    std::uint16_t dead = 0;
    ASSERT_EQ(plat::net_start(), plat::kOk);
    ASSERT_EQ(plat::tcp_listen(&probe, nullptr, 0, 1), plat::kOk);
    ASSERT_EQ(plat::tcp_local_port(probe, &dead), plat::kOk);
    plat::tcp_close(&probe);
#ifdef _WIN32
    char windir[512];
    ASSERT_GT(plat::windows_directory(windir, sizeof windir), 0);
    const std::filesystem::path ini = std::filesystem::path(windir) / "Zennor.ini";
#else
    std::filesystem::create_directories(dir / "win");
    ASSERT_EQ(plat::set_env("WINDIR", (dir / "win").string().c_str()), plat::kOk);
    const std::filesystem::path ini = dir / "win" / "Zennor.ini";
#endif
    ASSERT_EQ(plat::set_env("CC_CLOCK_MODE", "record"), plat::kOk);  // never the real clock
    struct IniGuard {
        std::filesystem::path p;
        ~IniGuard() {
            std::error_code ec;
            std::filesystem::remove(p, ec);
        }
    } guard{ini};
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // ReqErr.log goes to the current folder

    const std::string mask = "******** (masked; --show-secrets shows it)";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        bool service_up;
        int status;
        std::vector<std::string> says, never;
    };
    auto point_at = [&](std::uint16_t port) {
        testsupport::write_text(ini, "[SEND]\r\nIP=127.0.0.1\r\nPORT=" + std::to_string(port) +
                                         "\r\n[DIR]\r\nSERVICEPATH=" + dir.str() + "\r\n");
    };
    // clang-format off
    const Case cases[] = {
        {"a sign-on's key", {"TrCd=3700"}, "", true, 0, {"Dynamickey=" + mask}, {}},
        {"passwords of a failed transaction", {"TrCd=1742", "Pwd=-", "NewPwd=-"}, "Old12345\r\nNew67890\n", false, 4,
         {"Pwd=" + mask, "NewPwd=" + mask}, {"Old12345", "New67890"}},
        {"shown when asked", {"--show-secrets", "TrCd=1742", "Pwd=-", "Name=-", "NewPwd=-"}, "Old12345\nWang\nNew67890",
         false, 4, {"Pwd=Old12345\n", "Name=Wang\n", "NewPwd=New67890\n"}, {mask}},
        {"standard input ends first", {"TrCd=1742", "Pwd=-", "NewPwd=-"}, "Old12345\n", false, 2, {}, {"Old12345"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        point_at(c.service_up ? service.port() : dead);
        std::string out;
        EXPECT_EQ(RunReqtran(c.args, c.input, dir, &out), c.status) << out;
        for (const std::string& s : c.says) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
        for (const std::string& s : c.never) EXPECT_EQ(out.find(s), std::string::npos) << s << "\n" << out;
    }
    // The key itself, when asked for, is the 16 characters the sign-on handed out.
    point_at(service.port());
    std::string out;
    ASSERT_EQ(RunReqtran({"--show-secrets", "TrCd=3700"}, "", dir, &out), 0) << out;
    const std::size_t at = out.find("Dynamickey=");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find('\n', at) - at - 11, 16u) << out;
    std::filesystem::current_path(old);
}

// A Zennor.ini in the Windows directory ($WINDIR natively: a folder of the test's own) for
// reqtran's Quenda, and the current folder where its ReqErr.log goes; both put back after.
class Terminal {
public:
    explicit Terminal(const testsupport::TempDir& dir) : old_(std::filesystem::current_path()) {
#ifdef _WIN32
        char windir[512];
        EXPECT_GT(plat::windows_directory(windir, sizeof windir), 0);
        ini_ = std::filesystem::path(windir) / "Zennor.ini";
#else
        std::filesystem::create_directories(dir / "win");
        EXPECT_EQ(plat::set_env("WINDIR", (dir / "win").string().c_str()), plat::kOk);
        ini_ = dir / "win" / "Zennor.ini";
#endif
        EXPECT_EQ(plat::set_env("CC_CLOCK_MODE", "record"), plat::kOk);  // never the real clock
        std::filesystem::create_directories(dir / "UpFiles");
        service_path_ = dir.str();
        std::filesystem::current_path(dir.path());
    }
    ~Terminal() {
        std::error_code ec;
        std::filesystem::remove(ini_, ec);
        std::filesystem::current_path(old_);
    }
    void point_at(std::uint16_t port) const {
        testsupport::write_text(ini_, "[SEND]\r\nIP=127.0.0.1\r\nPORT=" + std::to_string(port) +
                                          "\r\n[DIR]\r\nSERVICEPATH=" + service_path_ + "\r\n");
    }

private:
    std::filesystem::path old_, ini_;
    std::string service_path_;
};

// A loopback port where nothing listens.
std::uint16_t DeadPort() {
    plat::Socket probe = plat::kNoSocket;
    std::uint16_t port = 0;
    EXPECT_EQ(plat::net_start(), plat::kOk);
    EXPECT_EQ(plat::tcp_listen(&probe, nullptr, 0, 1), plat::kOk);
    EXPECT_EQ(plat::tcp_local_port(probe, &port), plat::kOk);
    plat::tcp_close(&probe);
    return port;
}

// The exit status tells a refusal from a failure, and a failed call prints its reason.
TEST(ReqtranStatus, TellsARefusalFromAFailureAndSaysWhy) {
    testsupport::TempDir dir("reqtran-status");
    testsupport::StandIn service;
    std::string why;
    ASSERT_TRUE(service.start(dir / "standin", {}, &why)) << why;
    const Terminal terminal(dir);
    const std::uint16_t dead = DeadPort();
    const std::string nowhere = "127.0.0.1:" + std::to_string(dead);
    testsupport::write_bytes(dir / "UpFiles" / "p.jpg", testsupport::pattern_bytes(300));
    struct Row {
        const char* name;
        bool service_up;
        const char* control;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says;
    };
    // clang-format off
    const Row rows[] = {
        {"refused: a Return other than 0000, TrCd intact", true, "refuse-upload count=1 codes=1810",
         {"TrCd=1810", "PhotoYesNo=1", "PhotoFile=p.jpg"}, 1, {"ReqTran result 0:", "TrCd=1810\n", "Return=1002\n"}},
        {"ReqTran -1: nothing listens", false, "", {"TrCd=1010"}, 4, {"ReqTran result -1:", "reason: ", nowhere}},
        {"a failing --journal", false, "", {"--journal"}, 4, {"GetCurJournal result -1\n", "reason: ", nowhere}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        terminal.point_at(row.service_up ? service.port() : dead);
        service.control(std::string(row.control) + "\n");
        std::string out;
        EXPECT_EQ(RunReqtran(row.args, "", dir, &out), row.status) << out;
        for (const std::string& s : row.says) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    }
}

// A transaction whose last attempt the service answered "4400" was not run: reqtran says so,
// right also for a process's first transaction (which the library never repeats), prints the
// library's reason and ends with status 1.
TEST(ReqtranStatus, AKeyLostAnswerIsNotRunWhicheverAttemptItWas) {
    testsupport::TempDir dir("reqtran-4400");
    testsupport::StandIn service;
    std::string why;
    ASSERT_TRUE(service.start(dir / "standin", {}, &why)) << why;
    const Terminal terminal(dir);
    terminal.point_at(service.port());
    struct Row {
        const char* name;
        const char* control;
        std::vector<std::string> args;
    };
    // clang-format off
    const Row rows[] = {
        {"the first transaction of a process", "answer-4400 count=1 codes=1010", {"TrCd=1010"}},
        {"a later one, repeated once", "answer-4400 count=2 codes=1110", {"TrCd=1010", "--then", "TrCd=1110"}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.control(std::string(row.control) + "\n");
        std::string out;
        EXPECT_EQ(RunReqtran(row.args, "", dir, &out), 1) << out;
        const std::size_t at = out.find("ReqTran result 0: keys out of step at the last attempt");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_NE(out.find("\nreason: ", at), std::string::npos) << out;
        EXPECT_EQ(out.find("again after a fresh sign-on"), std::string::npos) << out;
    }
}

// A ReqErr.log that cannot be written fails no transaction: reqtran prints the library's note
// naming the log's path; the next transaction of the process says nothing more of it.
TEST(ReqtranStatus, AnUnwritableLogIsANoteNotAFailure) {
    testsupport::TempDir dir("reqtran-log");
    testsupport::StandIn service;
    std::string why;
    ASSERT_TRUE(service.start(dir / "standin", {}, &why)) << why;
    const Terminal terminal(dir);
    terminal.point_at(service.port());
    std::filesystem::create_directories(dir / "ReqErr.log");  // a folder where the log would go
    std::string out;
    EXPECT_EQ(RunReqtran({"TrCd=1010", "--then", "TrCd=1010"}, "", dir, &out), 0) << out;
    const std::size_t note = out.find("\nnote: ");
    ASSERT_NE(note, std::string::npos) << out;
    EXPECT_NE(out.find("ReqErr.log", note), std::string::npos) << out;
    EXPECT_EQ(out.find("\nnote: ", note + 1), std::string::npos) << "said once per process: " << out;
}

#ifndef _WIN32
// The library's reasons are GB2312; reqtran prints them in the terminal's character set (a
// UTF-8 locale here), and as they are where the locale is plain ASCII (the C locale).
TEST(ReqtranText, ReasonsInTheTerminalsCharacterSet) {
    testsupport::TempDir dir("reqtran-charset");
    const Terminal terminal(dir);
    terminal.point_at(DeadPort());
    struct Row {
        const char* locale;
        std::string connect;  // "连接" as the terminal reads it
    };
    const Row rows[] = {{"C.UTF-8", "\xe8\xbf\x9e\xe6\x8e\xa5"}, {"C", "\xc1\xac\xbd\xd3"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        ASSERT_EQ(plat::set_env("LC_ALL", row.locale), plat::kOk);
        std::string out;
        EXPECT_EQ(RunReqtran({"TrCd=1010"}, "", dir, &out), 4) << out;
        const std::size_t at = out.find("reason: ");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_NE(out.find(row.connect, at), std::string::npos) << out;
    }
    plat::set_env("LC_ALL", nullptr);
    // The log stays GB2312 whatever the terminal reads.
    EXPECT_NE(testsupport::read_text(dir / "ReqErr.log").find("\xc1\xac\xbd\xd3"), std::string::npos);
}
#endif

// reqtran --members CODE prints that code's row as the reference has it.
TEST(ReqtranMembers, ACodesRowIsTheReferences) {
    testsupport::TempDir dir("reqtran-members");
    std::ifstream reference(CC_CODES_REFERENCE);
    ASSERT_TRUE(reference) << CC_CODES_REFERENCE;
    std::string line, head, row;
    while (std::getline(reference, line)) {
        if (line.rfind("| code |", 0) == 0) head = line;
        if (line.rfind("| 1010 |", 0) == 0) row = line;
    }
    ASSERT_FALSE(row.empty());
    std::string out;
    ASSERT_EQ(RunReqtran({"--members", "1010"}, "", dir, &out), 0) << out;
    EXPECT_NE(out.find(head + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(row + "\n"), std::string::npos) << out;
    EXPECT_EQ(RunReqtran({"--members", "9999"}, "", dir, &out), 2) << "a code the catalogue lacks";
}

#ifdef _WIN32
// A Quenda that refuses to load: reqtran says what the system said, and where the library's
// own reason is: the last line of ReqErr.log in the current folder.
TEST(ReqtranLibrary, ARefusedQuendaPointsAtItsReasonInTheLog) {
    testsupport::TempDir dir("reqtran-refused");
    const std::filesystem::path alone = dir / "alone";
    std::filesystem::create_directories(alone);
    // No Ozmic beside Quenda, nor beside the program: Quenda also looks in the program's
    // folder, and the build's has one.
    for (const char* file : {"Quenda.dll", "reqtran.exe"})
        std::filesystem::copy_file(testsupport::bin_dir() / file, alone / file);
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // where the log goes
    std::string out, err;
    EXPECT_EQ(testsupport::run_program((alone / "reqtran").string(),
                                       {"--library", (alone / "Quenda.dll").string(), "--journal"}, "", dir.path(),
                                       &out, &err),
              3)
        << out << err;
    std::filesystem::current_path(old);
    EXPECT_NE(err.find("ReqErr.log"), std::string::npos) << err;
    EXPECT_NE(err.find("1114"), std::string::npos) << "the system's error: " << err;
    const std::string log = testsupport::read_text(dir / "ReqErr.log");
    EXPECT_NE(log.find("Ozmic.dll"), std::string::npos) << log;
}
#endif

}  // namespace
