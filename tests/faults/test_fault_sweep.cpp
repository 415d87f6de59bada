// Every countable platform call of a signed-on terminal's transactions is failed in turn,
// once and from then on, against zennor-standin: each run must end in a documented result,
// within its time-out, with no handle left open, no half-written photo, no upload lost, and
// no transaction executed more than once by the service (a platform fault never brings the
// service's "4400", so no run repeats its request at all).
// Start-up faults run in child processes of this program, each with a fresh library state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/platform.h"
#include "reason.h"
#include "request.h"
#include "session.h"
#include "startup.h"
#include "tests/support/exchange_log.h"
#include "wire/checksum.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using plat::faults::Call;

#ifdef _WIN32
constexpr unsigned kSlow = 3;  // under Wine every process and socket is slower
const char* const kExe = ".exe";
#else
constexpr unsigned kSlow = 1;
const char* const kExe = "";
#endif

constexpr int kTimeoutS = 2;          // the caller's time-out of every transaction
constexpr unsigned kMaxPoints = 400;  // a run sees far fewer countable calls
const auto kSweepBudget = std::chrono::seconds(240 * kSlow);

Bytes ReadBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void WriteBytes(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 7 + seed) % 251);
    return b;
}
std::string ReadText(const fs::path& p) {
    Bytes b = ReadBytes(p);
    return std::string(b.begin(), b.end());
}

/* One exchange line of zennor-standin's log: its number and key=value fields. */
struct Exchange {
    unsigned long number = 0;
    LogLine fields;
    std::string operator[](const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
};

std::vector<Exchange> ReadExchanges(const fs::path& log) {
    std::string text = ReadText(log);
    text.erase(
        text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);  // a line still being written
    std::vector<Exchange> out;
    for (LogLine& fields : ParseExchangeLines(text)) {
        Exchange x{0, std::move(fields)};
        x.number = std::strtoul(x["exchange"].c_str(), nullptr, 10);
        out.push_back(std::move(x));
    }
    return out;
}

fs::path BinDir() {
    char self[4096];
    if (plat::executable_path(self, sizeof self) < 0) return fs::current_path();
    return fs::path(self).parent_path();
}

std::string Describe(const plat::faults::Handles& h) {
    std::ostringstream s;
    s << "sockets " << h.sockets << ", files " << h.files << ", shared memory " << h.shared_memory << ", mutexes "
      << h.mutexes << ", events " << h.events;
    return s.str();
}

class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("quenda-faults-" + std::to_string(plat::current_process_id()));
        std::error_code ec;
        fs::remove_all(path_, ec);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

/* ---- Start-up: each countable call fails once, in a fresh process ----------------------- */

// Run by the parent below in a child process; skipped in an ordinary run.
TEST(StartUpFaults, ChildRun) {
    const char* point = std::getenv("CC_FAULT_STARTUP");
    const char* report = std::getenv("CC_FAULT_REPORT");
    if (point == nullptr || report == nullptr) GTEST_SKIP() << "runs only as a child of StartUpFailsCleanly";
    ASSERT_FALSE(quenda::Initialised());
    plat::faults::arm(static_cast<unsigned>(std::atoi(point)), false);
    const int rc = quenda::Init();
    const unsigned seen = plat::faults::calls_seen();
    const bool fired = plat::faults::fired();
    const Call kind = plat::faults::first_failed();
    plat::faults::disarm();
    const int again = quenda::Init();  // a failed start-up is tried afresh by the next call
    const plat::faults::Handles h = plat::faults::live_handles();
    std::ofstream out(report, std::ios::trunc);
    out << rc << ' ' << seen << ' ' << fired << ' ' << plat::faults::call_name(kind) << ' ' << again << ' ' << h.sockets
        << ' ' << h.files << ' ' << h.shared_memory << ' ' << h.mutexes << ' ' << h.events << '\n';
}

TEST(StartUpFaults, StartUpFailsCleanlyAtEachFaultedCall) {
    TempDir dir;
    const fs::path report = dir.path() / "report.txt";
    char self[4096];
    ASSERT_GT(plat::executable_path(self, sizeof self), 0);
    const std::string filter = "--gtest_filter=StartUpFaults.ChildRun";
    ASSERT_EQ(plat::set_env("CC_FAULT_REPORT", report.string().c_str()), plat::kOk);
    bool clean_run = false;
    for (unsigned n = 1; n <= 30 && !clean_run; ++n) {
        SCOPED_TRACE("fault at call " + std::to_string(n));
        ASSERT_EQ(plat::set_env("CC_FAULT_STARTUP", std::to_string(n).c_str()), plat::kOk);
        std::error_code ec;
        fs::remove(report, ec);
        const char* argv[] = {self, filter.c_str(), nullptr};
        // An output file of its own per child: no child's output is created anew while an
        // earlier child's inherited handle to it may still be open (Wine may close it late).
        const fs::path output = dir.path() / ("child-" + std::to_string(n) + ".txt");
        plat::Process child;
        ASSERT_EQ(child.spawn(argv, output.string().c_str()), plat::kOk);
        int status = -1;
        if (child.wait(30000 * kSlow, &status) != plat::kOk) {
            child.kill();
            ADD_FAILURE() << "start-up hung";
            break;
        }
        ASSERT_EQ(status, 0) << ReadText(output);
        std::istringstream in(ReadText(report));
        int rc = 99, again = 99;
        unsigned seen = 0;
        bool fired = false;
        std::string kind;
        plat::faults::Handles h;
        ASSERT_TRUE(in >> rc >> seen >> fired >> kind >> again >> h.sockets >> h.files >> h.shared_memory >>
                    h.mutexes >> h.events)
            << ReadText(output);
        SCOPED_TRACE("failed call: " + kind);
        if (!fired) {
            EXPECT_EQ(rc, 0);
            clean_run = true;
        } else if (kind == "mutex_unlock") {
            EXPECT_EQ(rc, 0) << "an unlock that fails leaves nothing to undo";
        } else if (kind == "file_open") {
            EXPECT_EQ(rc, 0) << "a Zennor.ini that cannot be opened is one that is not there: the defaults hold";
        } else {
            EXPECT_EQ(rc, -1) << "a named object or lock that failed fails the start-up";
        }
        EXPECT_EQ(again, 0) << "the next start-up succeeds";
        plat::faults::Handles want;
        want.shared_memory = 1;
        want.mutexes = 2;
        want.events = 1;
        EXPECT_EQ(h, want) << "a retried start-up opens nothing twice: " << Describe(h);
    }
    EXPECT_TRUE(clean_run) << "the sweep never reached a start-up without a fault";
    plat::set_env("CC_FAULT_STARTUP", nullptr);
    plat::set_env("CC_FAULT_REPORT", nullptr);
}

/* ---- Transactions of a signed-on terminal ------------------------------------------------ */

class FaultSweep : public ::testing::Test {
protected:
    TempDir dir;
    fs::path old_cwd;
    plat::Process standin;
    Bytes upload_photo = Pattern(2500, 1);    // three blocks up
    Bytes download_photo = Pattern(2100, 2);  // three blocks down
    unsigned long last_probe_ = 0;            // the exchange that ended the last run
    unsigned probes_ = 0;

    fs::path Up() const { return dir.path() / "UpFiles"; }
    fs::path Down() const { return dir.path() / "DownFiles"; }
    fs::path Held() const { return dir.path() / "standin" / "photos"; }

    void SetUp() override {
        fs::create_directories(Up());
        fs::create_directories(Down());
        fs::create_directories(Held());
        fs::create_directories(dir.path() / "work");
        WriteBytes(Held() / "p.jpg", download_photo);
        ASSERT_EQ(quenda::Init(), 0) << "Ozmic must be built beside the test";
        ASSERT_NO_FATAL_FAILURE(StartStandIn());
        quenda::Config& c = quenda::state().config;
        std::snprintf(c.server_address, sizeof c.server_address, "127.0.0.1");
        std::snprintf(c.upload_folder, sizeof c.upload_folder, "%s", Up().string().c_str());
        std::snprintf(c.download_folder, sizeof c.download_folder, "%s", Down().string().c_str());
        old_cwd = fs::current_path();
        fs::current_path(dir.path() / "work");  // ReqErr.log goes here
        STR8583 rec = Record("1010");
        ASSERT_EQ(quenda::ReqTran(&rec, kTimeoutS), 0) << "signing on without faults";
        ASSERT_TRUE(quenda::SignedOn());
    }
    void TearDown() override {
        plat::faults::disarm();
        std::error_code ec;
        if (!old_cwd.empty()) fs::current_path(old_cwd, ec);
        if (standin.running()) {
            standin.kill();
            standin.wait(10000 * kSlow);
        }
    }

    void StartStandIn() {
        const fs::path out = dir.path() / "standin" / "stdout.txt";
        const std::string exe = (BinDir() / (std::string("zennor-standin") + kExe)).string();
        const std::string photos = Held().string();
        const std::string log = (dir.path() / "standin" / "log.txt").string();
        // A terminal that never ends its request is given up after a second.
        const char* argv[] = {exe.c_str(), "--port",       "0",    "--photos",       photos.c_str(), "--log",
                              log.c_str(), "--io-timeout", "1000", "--journal-step", "1000",         nullptr};
        char os[256] = {};
        plat::clear_os_error();
        const int spawned = standin.spawn(argv, out.string().c_str());
        const long code = plat::last_os_error(os, sizeof os);
        ASSERT_EQ(spawned, plat::kOk) << exe << ": system error " << code << ": " << os;
        const auto deadline = Clock::now() + std::chrono::seconds(15 * kSlow);
        while (Clock::now() < deadline) {
            const std::string text = ReadText(out);
            const std::size_t nl = text.find('\n');
            if (nl != std::string::npos) {
                quenda::state().config.server_port = std::atoi(text.substr(0, nl).c_str());
                ASSERT_GT(quenda::state().config.server_port, 0) << text;
                return;
            }
            ASSERT_NE(standin.wait(0), plat::kOk) << "zennor-standin ended";
            plat::sleep_ms(10);
        }
        FAIL() << "zennor-standin printed no port";
    }

    static STR8583 Record(const char* code) {
        STR8583 r{};
        r.BagType = '1';
        std::memcpy(r.TrCd, code, 4);
        r.SCardNo = 1000001;
        r.TranAmt = 125;
        std::memcpy(r.CompCode, "0001", 4);
        std::memcpy(r.Oper, "0007", 4);
        return r;
    }

    // Fresh files for one run: the photo to send, nothing stored or downloaded yet, and the
    // photo to fetch under a name of this run (so no run's request repeats another's).
    void ResetFiles(const std::string& download_name) {
        std::error_code ec;
        fs::remove(Held() / "up.jpg", ec);
        for (const auto& e : fs::directory_iterator(Down())) fs::remove_all(e.path(), ec);
        WriteBytes(Up() / "up.jpg", upload_photo);
        WriteBytes(Held() / download_name, download_photo);
    }

    struct Run {
        int rc = 0;
        STR8583 rec{};
        double seconds = 0;
    };
    static Run Transact(STR8583 rec) {
        Run r;
        const auto start = Clock::now();
        r.rc = quenda::ReqTran(&rec, kTimeoutS);
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.rec = rec;
        return r;
    }

    // A connection the terminal gave up on may still be served by zennor-standin on a thread
    // of its own (slowly, under a sanitizer), writing the photo of a repetition that already
    // succeeded; and an answered exchange is logged only once the terminal let go of it.
    // The log names exchanges in accept order as they end: a probe connection, accepted
    // after every exchange of the run and logged with a DataLen of its own, marks the last
    // number; then no number up to it may be missing. Returns the probe's number.
    unsigned long WaitForAbandonedExchanges() {
        const fs::path log_path = dir.path() / "standin" / "log.txt";
        const std::int32_t mark = -1000000 - static_cast<std::int32_t>(++probes_);
        {
            BAGHEAD head{};
            head.DataLen = mark;
            Bytes part(52);
            std::memcpy(part.data(), &head, 48);
            const std::uint32_t sum = wire::Checksum32(part.data(), 48);
            std::memcpy(part.data() + 48, &sum, 4);
            plat::SocketGuard probe;
            plat::tcp_socket(probe.ptr());
            if (plat::tcp_connect(probe.get(), "127.0.0.1",
                                  static_cast<std::uint16_t>(quenda::state().config.server_port), 2000) == plat::kOk)
                plat::tcp_send(probe.get(), part.data(), part.size());
        }
        const std::string probe_error = "request DataLen " + std::to_string(mark) + " out of range";
        const auto deadline = Clock::now() + std::chrono::seconds(5 * kSlow);
        for (;;) {
            std::set<unsigned long> ended;
            unsigned long probe = 0;
            for (const Exchange& x : ReadExchanges(log_path)) {
                ended.insert(x.number);
                if (x["error"] == probe_error) probe = x.number;
            }
            if (probe != 0 && ended.size() >= probe &&
                *std::next(ended.begin(), static_cast<std::ptrdiff_t>(probe - 1)) == probe)
                return probe;
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "zennor-standin still serves an exchange after 5 s";
                return 0;
            }
            plat::sleep_ms(5);
        }
    }

    // What a sweep reached: the points it armed (the last one injected nothing) and the kinds
    // of call that failed first at a point.
    struct Swept {
        unsigned points = 0;
        std::set<Call> kinds;
    };

    // One transaction with a photo up ("1810") and one with a photo down ("4501") per point,
    // n = 1, 2, ... until a run injects nothing.
    Swept Sweep(bool persistent) {
        Swept swept;
        const auto sweep_start = Clock::now();
        std::map<std::string, std::set<int>> results;  // per failed call kind, for the record
        double slowest = 0;
        unsigned n = 1;
        for (; n <= kMaxPoints; ++n) {
            if (Clock::now() - sweep_start > kSweepBudget) {
                ADD_FAILURE() << "the sweep ran out of time at point " << n;
                break;
            }
            const std::uint32_t run_id = (persistent ? 100000u : 0u) + n;
            const std::string download_name = "p" + std::to_string(run_id) + ".jpg";
            ResetFiles(download_name);

            // A run may end signed off (a failed re-sign-on changes nothing, but a lost
            // answer after a successful one leaves the new key): start each run signed on.
            if (!quenda::SignedOn()) {
                EXPECT_EQ(quenda::SignOn(nullptr, quenda::Deadline(quenda::kDefaultTimeoutMs)), 0);
            }
            const plat::faults::Handles before = plat::faults::live_handles();

            STR8583 up = Record("1810");
            up.PhotoYesNo = '1';
            std::strcpy(up.PhotoFile, "up.jpg");
            up.NewFromJournal = run_id;  // no run's request body equals another's
            STR8583 down = Record("4501");
            std::strcpy(down.PhotoFile, download_name.c_str());

            plat::faults::arm(n, persistent);
            const Run r1 = Transact(up);
            const unsigned between = plat::faults::calls_seen();
            const Run r2 = Transact(down);
            const unsigned seen = plat::faults::calls_seen();
            const bool fired = plat::faults::fired();
            const Call kind = plat::faults::first_failed();
            const bool remove_refused = plat::faults::failed(Call::file_remove);
            plat::faults::disarm();
            const unsigned long run_from = last_probe_;
            last_probe_ = WaitForAbandonedExchanges();

            std::ostringstream where;
            where << (persistent ? "persistent" : "once") << " fault at call " << n << " ("
                  << plat::faults::call_name(kind) << ", in the " << (n <= between ? "upload" : "download")
                  << " transaction)";
            SCOPED_TRACE(where.str());
            std::vector<Exchange> run;  // the exchanges between the last probe and this one
            for (const Exchange& x : ReadExchanges(dir.path() / "standin" / "log.txt"))
                if (x.number > run_from && x.number < last_probe_) run.push_back(x);
            SCOPED_TRACE("exchanges " + std::to_string(run_from) + " < n < " + std::to_string(last_probe_));
            Check(r1, r2, before, remove_refused, download_name);
            CheckExecutions(run, r1, r2);
            results[plat::faults::call_name(kind)].insert(r1.rc * 10 + r2.rc);
            if (fired) swept.kinds.insert(kind);
            slowest = std::max({slowest, r1.seconds, r2.seconds});
            if (::testing::Test::HasFailure()) {  // one point's story is enough to read
                std::printf("zennor-standin's log:\n%s", ReadText(dir.path() / "standin" / "log.txt").c_str());
                break;
            }
            if (!fired) {
                EXPECT_LT(seen, n);
                EXPECT_EQ(r1.rc, 0);
                EXPECT_EQ(r2.rc, 0);
                break;
            }
        }
        std::printf("%s faults, slowest transaction %.2f s; results (upload*10+download) by call:\n",
                    persistent ? "persistent" : "single", slowest);
        for (const auto& [call, codes] : results) {
            std::printf("  %-16s", call.c_str());
            for (int c : codes) std::printf(" %d", c);
            std::printf("\n");
        }
        swept.points = n;
        return swept;
    }

    // What the service did against what the terminal was told: a transaction is executed at
    // most once, as no fault of the terminal's own is the service's word that it did not run
    // it; the upload is stored with Return "0000" whenever the terminal no longer holds it.
    void CheckExecutions(const std::vector<Exchange>& run, const Run& up, const Run& down) {
        for (const char* code : {"1810", "4501"}) {
            SCOPED_TRACE(code);
            std::vector<const Exchange*> executed;
            for (const Exchange& x : run)
                if (x["trcd"] == code) executed.push_back(&x);
            std::sort(executed.begin(), executed.end(),
                      [](const Exchange* a, const Exchange* b) { return a->number < b->number; });
            EXPECT_LE(executed.size(), 1u) << "executed more than once";
            for (const Exchange* x : executed)
                EXPECT_EQ((*x)["repeat-of"], "") << "exchange " << x->number << " repeats";
            const Run& r = std::strcmp(code, "1810") == 0 ? up : down;
            if (r.rc == 0 && std::memcmp(r.rec.Return, "0000", 4) == 0 && std::memcmp(r.rec.TrCd, code, 4) == 0) {
                EXPECT_FALSE(executed.empty())
                    << "told success, but the service never executed it; exchanges "
                    << (run.empty() ? 0 : run.front().number) << " to " << (run.empty() ? 0 : run.back().number);
            }
        }
        if (!fs::exists(Up() / "up.jpg")) {
            bool stored = false;
            for (const Exchange& x : run) stored = stored || (x["stored"] == "up.jpg" && x["answer"] == "1810/0000");
            EXPECT_TRUE(stored) << "the upload file is gone, but no exchange stored it with Return 0000";
        }
    }

    void Check(const Run& up, const Run& down, const plat::faults::Handles& before, bool remove_refused,
               const std::string& download_name) {
        // The documented results: an upload can fail before, during or after its photo; a
        // download transaction carries no upload, so -2 is not among its results.
        EXPECT_TRUE(up.rc == 0 || up.rc == -1 || up.rc == -2 || up.rc == -3) << "upload result " << up.rc;
        EXPECT_TRUE(down.rc == 0 || down.rc == -1 || down.rc == -3 || down.rc == -4) << "download result " << down.rc;
        if (up.rc == -2 || up.rc == -3) {
            EXPECT_EQ(std::string(up.rec.TrCd, 4), "4400");
        }

        // One deadline for the call, sign-on included, and a photo's allowance at the floor rate.
        const double bound = kTimeoutS + 2.0 + 3.0 * kSlow;
        EXPECT_LT(up.seconds, bound);
        EXPECT_LT(down.seconds, bound);

        const plat::faults::Handles after = plat::faults::live_handles();
        EXPECT_EQ(after, before) << "before: " << Describe(before) << "; after: " << Describe(after);

        // No upload is lost: it stays in the upload folder, whole, until the data service
        // stored all of it.
        const bool kept = fs::exists(Up() / "up.jpg");
        if (kept) {
            EXPECT_EQ(ReadBytes(Up() / "up.jpg"), upload_photo) << "the upload file was changed";
        } else if (ReadBytes(Held() / "up.jpg") != upload_photo) {
            ADD_FAILURE() << "the upload file is gone, not stored whole";
        }
        if (up.rc == 0 && std::memcmp(up.rec.Return, "0000", 4) == 0 && std::memcmp(up.rec.TrCd, "1810", 4) == 0 &&
            ReadBytes(Held() / "up.jpg") != upload_photo) {
            ADD_FAILURE() << "success, but not stored";
        }

        // No half-written photo: the download is there whole or not at all. When the system
        // refused to remove the broken file too, nothing could have taken it away.
        for (const auto& e : fs::directory_iterator(Down())) {
            if (e.path().filename() == download_name && ReadBytes(e.path()) == download_photo) continue;
            if (remove_refused) continue;
            ADD_FAILURE() << "left in the download folder: " << e.path().filename().string() << " ("
                          << fs::file_size(e.path()) << " bytes)";
        }
        if (down.rc == 0 && std::memcmp(down.rec.Return, "0000", 4) == 0 &&
            std::memcmp(down.rec.TrCd, "4501", 4) == 0) {
            EXPECT_EQ(ReadBytes(Down() / download_name), download_photo) << "success, but no photo";
        }
    }
};

// A sweep that reached few points, or no call of a kind these transactions make, tested
// less than it says: the fault points went missing from a path, or the path changed. The
// two transactions make about 40 countable calls; the floor leaves room for that to move.
constexpr unsigned kMinPoints = 20;
// Every kind of call the two transactions make: the connection, the photo files up and down,
// and ReqErr.log (append). The named journal lock is not among them: a signed-on terminal's
// transaction takes no journal number, and its session key is held under a process lock.
const Call kKindsUsed[] = {Call::socket_create, Call::socket_connect,  Call::socket_send, Call::socket_recv,
                           Call::socket_wait,   Call::socket_shutdown, Call::file_open,   Call::file_read,
                           Call::file_write,    Call::file_delete,     Call::file_rename, Call::file_append};

void ExpectReached(const char* how, unsigned points, const std::set<Call>& kinds) {
    std::printf("swept %u fault points %s\n", points, how);
    EXPECT_GE(points, kMinPoints) << "the sweep reached too few fault points";
    for (Call c : kKindsUsed)
        EXPECT_TRUE(kinds.count(c) == 1) << "no " << plat::faults::call_name(c) << " call was failed";
}

TEST_F(FaultSweep, EachCallFailingOnce) {
    const Swept s = Sweep(false);
    ExpectReached("once", s.points, s.kinds);
}

TEST_F(FaultSweep, EachCallFailingFromThenOn) {
    const Swept s = Sweep(true);
    ExpectReached("from then on", s.points, s.kinds);
}

/* ---- Journal numbers --------------------------------------------------------------------- */

TEST_F(FaultSweep, NoJournalNumberIsHandedOutTwiceOrWithoutTheLock) {
    // The hand-out takes the journal mutex first: when that fails, nothing is handed out.
    int first = 0;
    ASSERT_EQ(quenda::GetCurJournal(&first), 0);
    // What the system said of an earlier, unrelated failure of this thread is no account of
    // the lock's: the journal clears nothing before its lock, the lock says for itself.
    plat::File missing;
    ASSERT_NE(missing.open("no-such-folder/no-such-file", plat::OpenMode::read), plat::kOk);
    char stale[256];
    ASSERT_NE(plat::last_os_error(stale, sizeof stale), 0);
    ASSERT_STRNE(stale, "");
    plat::faults::arm(1, false);
    int number = -1;
    EXPECT_EQ(quenda::GetCurJournal(&number), -1);
    EXPECT_EQ(plat::faults::first_failed(), Call::mutex_lock);
    plat::faults::disarm();
    EXPECT_EQ(number, 0);
    EXPECT_EQ(quenda::JournalCounter(), first + 1) << "the counter did not move";
    EXPECT_EQ(std::string(quenda::Reason()).find(stale), std::string::npos) << quenda::Reason();

    // Any single fault, also one that makes a sign-on fetch a new base: never a number twice.
    std::set<int> handed{first};
    for (unsigned n = 1; n <= 60; ++n) {
        SCOPED_TRACE("fault at call " + std::to_string(n));
        if (n % 3 == 0) quenda::SetJournalCounter(0);  // as when another process starts
        plat::faults::arm(n, false);
        int got[3] = {};
        int rc[3];
        for (int i = 0; i < 3; ++i) rc[i] = quenda::GetCurJournal(&got[i]);
        const bool fired = plat::faults::fired();
        const unsigned seen = plat::faults::calls_seen();
        plat::faults::disarm();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(rc[i] == 0 || rc[i] == -1);
            if (rc[i] == 0) {
                EXPECT_TRUE(handed.insert(got[i]).second) << "handed out twice: " << got[i];
            } else {
                EXPECT_EQ(got[i], 0);
            }
        }
        if (!fired) {
            EXPECT_LT(seen, n);
            break;
        }
    }
}

}  // namespace
