#include "tests/integration/quenda_system.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {
namespace {
bool g_quenda_loaded = false;  // a second load in one process would find Quenda started already
}

// The load flag starts false in the child, so the same call returns false there and the case body
// runs. For a later case the filter becomes, for example,
// --gtest_filter=QuendaSystem.ManyThreadsRunTransactionsAtOnce, which selects just that one.
bool QuendaSystem::run_alone() {
    if (!g_quenda_loaded) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[4096];
    if (plat::executable_path(self, sizeof self) < 0) {
        ADD_FAILURE() << "cannot find this test program";
        // True even though nothing ran: the failure is recorded, and false would send the caller
        // on to boot a second time in this process.
        return true;
    }
    const char* argv[] = {self, filter.c_str(), nullptr};
    const fs::path out = root_.path() / "case-output.txt";
    plat::Process child;
    // Begins as a failure value, so a child that yields no exit status does not count as passed.
    // The wait after the kill asks for none.
    int status = -1;
    if (child.spawn(argv, out.string().c_str()) != plat::kOk) {
        ADD_FAILURE() << "cannot start " << self;
        return true;
    }
    if (child.wait(scaled_ms(290000), &status) != plat::kOk) {
        child.kill();
        child.wait(scaled_ms(10000));
    }
    const std::string text = read_text(out);
    EXPECT_EQ(status, 0) << "the case failed in its own process:\n" << text;
    // GoogleTest also exits with 0 when the filter matches nothing or the case skips itself, so
    // the summary must say that one test passed.
    if (status == 0 && text.find("[  PASSED  ] 1 test") == std::string::npos)
        ADD_FAILURE() << "the case did not run in its own process:\n" << text;
    return true;
}

void QuendaSystem::boot(const std::vector<std::string>& standin_args, bool with_ini) {
    fs::create_directories(up());
    fs::create_directories(down());
    fs::create_directories(work());
    std::string why;
    ASSERT_TRUE(service.start(root_.path() / "standin", standin_args, &why)) << why;

#ifdef _WIN32
    // On Windows the file goes into the real Windows folder, outside root_, so TearDown has to
    // delete it. Elsewhere WINDIR is pointed into root_.
    char windir[512];
    ASSERT_GT(plat::windows_directory(windir, sizeof windir), 0);
    ini_path_ = fs::path(windir) / "Zennor.ini";
#else
    fs::create_directories(root_.path() / "win");
    ASSERT_EQ(plat::set_env("WINDIR", (root_.path() / "win").string().c_str()), plat::kOk);
    ini_path_ = root_.path() / "win" / "Zennor.ini";
#endif
    if (with_ini)
        write_text(ini_path_, "[SEND]\r\nIP=127.0.0.1\r\nPORT=" + std::to_string(service.port()) +
                                  "\r\n[COMPINFO]\r\nIP=" + kTerminalIp + "\r\nCOMPID=" + kCompId +
                                  "\r\n[DIR]\r\nSERVICEPATH=" + (root_.path() / "svc").string() + "\r\n");
    ASSERT_EQ(plat::set_env("CC_CLOCK_MODE", "record"), plat::kOk);  // never the real clock
    ASSERT_EQ(plat::set_env("CC_CLOCK_RECORD_FILE", (root_.path() / "clock.txt").string().c_str()), plat::kOk);
    // Saved before the change of folder; while it is empty, TearDown knows there is nothing to
    // restore.
    old_cwd_ = fs::current_path();
    fs::current_path(work());  // ReqErr.log lands in the current folder

    plat::Library lib;
    const int err = lib.open("Quenda.dll");
    ASSERT_EQ(err, plat::kOk) << plat::error_name(err);
    // Set only after a successful load, so a case whose load failed does not push the next one
    // into a child process.
    g_quenda_loaded = true;
    q.ReqTran = lib.function<decltype(q.ReqTran)>("ReqTran");
    q.ReqTranTime = lib.function<decltype(q.ReqTranTime)>("ReqTranTime");
    q.GetWorkDate = lib.function<decltype(q.GetWorkDate)>("GetWorkDate");
    q.GetCurJournal = lib.function<decltype(q.GetCurJournal)>("GetCurJournal");
    q.Encrypt_Pass = lib.function<decltype(q.Encrypt_Pass)>("Encrypt_Pass");
    q.Quenda_Init = lib.function<decltype(q.Quenda_Init)>("Quenda_Init");
    q.Quenda_LastError = lib.function<decltype(q.Quenda_LastError)>("Quenda_LastError");
    lib.release();  // stays loaded until the process ends, as Quenda expects
    // Checked before the first call through q, since a missing export would be a null pointer.
    ASSERT_TRUE(q.ReqTran && q.ReqTranTime && q.GetWorkDate && q.GetCurJournal && q.Encrypt_Pass && q.Quenda_Init &&
                q.Quenda_LastError);
    ASSERT_EQ(q.Quenda_Init(), 0);
}

// Also runs after a boot that stopped early and after a case that ran in a child; the paths not
// yet set are empty then and are skipped. The error_code overloads keep a failed clean-up from
// throwing.
void QuendaSystem::TearDown() {
    service.stop();
    std::error_code ec;
    if (!old_cwd_.empty()) fs::current_path(old_cwd_, ec);
    if (!ini_path_.empty()) fs::remove(ini_path_, ec);
}

// Members not set here stay zero. Exactly four bytes of the code are copied, without a terminator,
// so trcd needs at least four characters.
STR8583 QuendaSystem::record(const char* trcd, std::uint32_t amount) {
    STR8583 r{};
    r.BagType = '0';
    std::memcpy(r.TrCd, trcd, 4);
    r.TranAmt = amount;
    r.SCardNo = 1000001;
    std::memcpy(r.CompCode, kCompId, 4);
    std::memcpy(r.Oper, "0007", 4);
    return r;
}

std::vector<LogLine> QuendaSystem::settled_exchanges(std::size_t expected) {
    std::vector<LogLine> got = service.wait_exchanges(expected);
    plat::sleep_ms(scaled_ms(150));  // an unexpected extra exchange would show by now
    // Read again after the pause, so the result can hold more than expected: if 3 were awaited and
    // a fourth arrives meanwhile, 4 lines come back. The count is left to the caller to check.
    got = service.exchanges();
    return got;
}

// The expected count includes the exchanges that are skipped: with expected 3 and from 1, three
// logged lines give two codes. A start beyond the last line gives an empty list.
std::vector<std::string> QuendaSystem::codes_seen(std::size_t expected, std::size_t from) {
    std::vector<std::string> codes;
    std::vector<LogLine> lines = settled_exchanges(expected);
    for (std::size_t i = from; i < lines.size(); ++i) codes.push_back(lines[i]["trcd"]);
    return codes;
}

// ReqErr.log: a completed exchange is a time stamp line and a text line; a failed call is one
// line, the time stamp, a blank and its text.
std::vector<ReqLogEntry> QuendaSystem::log_entries(bool failures) const {
    std::vector<ReqLogEntry> out;
    std::istringstream in(read_text(work() / "ReqErr.log"));
    const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");
    const std::regex failed(R"((\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}) (.*))");
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::smatch m;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A bare stamp claims the next line as its text whatever that looks like, and the extra
        // step keeps it from being parsed as an entry. For stamp, text, "stamp reason", the pair
        // is read at 0 and the failed call at 2. A stamp on the last line has no text and ends the
        // reading.
        if (std::regex_match(lines[i], stamp) && i + 1 < lines.size()) {
            if (!failures) out.push_back({lines[i], lines[i + 1]});
            ++i;
        } else if (std::regex_match(lines[i], m, failed)) {
            if (failures) out.push_back({m[1], m[2]});
        } else {
            break;  // not the log's shape: nothing after it is trusted
        }
    }
    return out;
}

std::vector<ReqLogEntry> QuendaSystem::req_log() const { return log_entries(false); }
std::vector<ReqLogEntry> QuendaSystem::failure_log() const { return log_entries(true); }

std::vector<std::string> QuendaSystem::clock_requests() const {
    std::vector<std::string> out;
    // The file boot named in CC_CLOCK_RECORD_FILE, one request per line.
    std::istringstream in(read_text(root_.path() / "clock.txt"));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// A program that cannot be started also gives -1, and *out is then left untouched. The output file
// is named after the program, so a second run of it in the same case uses the same file.
int QuendaSystem::run_program(const std::string& name, const std::vector<std::string>& args, std::string* out) {
    const std::string exe = program(name).string();
    // Holds pointers into exe and args, which both outlive the spawn; the closing null ends the
    // list.
    std::vector<const char*> argv{exe.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const fs::path out_file = root_.path() / ("out-" + name + ".txt");
    plat::Process p;
    if (p.spawn(argv.data(), out_file.string().c_str()) != plat::kOk) return -1;
    int status = -1;
    if (p.wait(scaled_ms(120000), &status) != plat::kOk) return -1;
    if (out != nullptr) {
        *out = read_text(out_file);
        std::erase(*out, '\r');  // Windows programs write text-mode line ends
    }
    return status;
}

}  // namespace testsupport
