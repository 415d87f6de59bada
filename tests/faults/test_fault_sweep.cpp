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
#include "call_reason.h"
#include "request.h"
#include "session.h"
#include "startup.h"
#include "tests/support/standin.h"
#include "wire/checksum.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using plat::faults::Call;

constexpr int kTimeoutS = 2;          // the caller's time-out of every transaction
constexpr unsigned kMaxPoints = 400;  // a run sees far fewer countable calls
const auto kSweepBudget = std::chrono::milliseconds(testsupport::scaled_ms(240000));

using testsupport::read_bytes;
using testsupport::read_text;

/* One exchange line of zennor-standin's log, by the number it was accepted under. */
unsigned long Number(const LogLine& x) {
    auto it = x.find("exchange");
    return it == x.end() ? 0 : std::strtoul(it->second.c_str(), nullptr, 10);
}
std::string Field(const LogLine& x, const std::string& key) {
    auto it = x.find(key);
    return it == x.end() ? std::string() : it->second;
}

std::string Describe(const plat::faults::Handles& h) {
    std::ostringstream s;
    s << "sockets " << h.sockets << ", files " << h.files << ", shared memory " << h.shared_memory << ", mutexes "
      << h.mutexes << ", events " << h.events;
    return s.str();
}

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
    testsupport::TempDir dir("quenda-faults");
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
        if (child.wait(testsupport::scaled_ms(30000), &status) != plat::kOk) {
            child.kill();
            ADD_FAILURE() << "start-up hung";
            break;
        }
        ASSERT_EQ(status, 0) << read_text(output);
        std::istringstream in(read_text(report));
        int rc = 99, again = 99;
        unsigned seen = 0;
        bool fired = false;
        std::string kind;
        plat::faults::Handles h;
        ASSERT_TRUE(in >> rc >> seen >> fired >> kind >> again >> h.sockets >> h.files >> h.shared_memory >>
                    h.mutexes >> h.events)
            << read_text(output);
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
    testsupport::TempDir dir{"quenda-faults"};
    fs::path old_cwd;
    testsupport::StandIn standin;
    Bytes upload_photo = testsupport::pattern_bytes(2500, 1);    // three blocks up
    Bytes download_photo = testsupport::pattern_bytes(2100, 2);  // three blocks down
    unsigned long last_probe_ = 0;                               // the exchange that ended the last run
    unsigned probes_ = 0;

    fs::path Up() const { return dir.path() / "UpFiles"; }
    fs::path Down() const { return dir.path() / "DownFiles"; }
    fs::path Held() const { return standin.photos(); }

    void SetUp() override {
        fs::create_directories(Up());
        fs::create_directories(Down());
        fs::create_directories(dir.path() / "work");
        ASSERT_EQ(quenda::Init(), 0) << "Ozmic must be built beside the test";
        // A terminal that never ends its request is given up after a second.
        std::string why;
        ASSERT_TRUE(standin.start(dir.path() / "standin", {"--io-timeout", "1000", "--journal-step", "1000"}, &why))
            << why;
        quenda::Config& c = quenda::state().config;
        c.server_port = standin.port();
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
        standin.stop();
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
        testsupport::write_bytes(Up() / "up.jpg", upload_photo);
        testsupport::write_bytes(Held() / download_name, download_photo);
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
        const std::int32_t mark = -1000000 - static_cast<std::int32_t>(++probes_);
        {
            BAGHEAD head{};
            head.DataLen = mark;
            Bytes part(52);
            std::memcpy(part.data(), &head, 48);
            const std::uint32_t sum = wire::Checksum32(part.data(), 48);
            std::memcpy(part.data() + 48, &sum, 4);
            Bytes ignored;
            testsupport::exchange_bytes(standin.port(), part, &ignored, 2000);
        }
        const std::string probe_error = "request DataLen " + std::to_string(mark) + " out of range";
        const auto deadline = Clock::now() + std::chrono::milliseconds(testsupport::scaled_ms(5000));
        for (;;) {
            std::set<unsigned long> ended;
            unsigned long probe = 0;
            for (const LogLine& x : standin.exchanges()) {
                ended.insert(Number(x));
                if (Field(x, "error") == probe_error) probe = Number(x);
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
            std::vector<LogLine> run;  // the exchanges between the last probe and this one
            for (const LogLine& x : standin.exchanges())
                if (Number(x) > run_from && Number(x) < last_probe_) run.push_back(x);
            SCOPED_TRACE("exchanges " + std::to_string(run_from) + " < n < " + std::to_string(last_probe_));
            Check(r1, r2, before, remove_refused, download_name);
            CheckExecutions(run, r1, r2);
            results[plat::faults::call_name(kind)].insert(r1.rc * 10 + r2.rc);
            if (fired) swept.kinds.insert(kind);
            slowest = std::max({slowest, r1.seconds, r2.seconds});
            if (::testing::Test::HasFailure()) {  // one point's story is enough to read
                std::printf("zennor-standin's log:\n%s", standin.log_text().c_str());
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
    void CheckExecutions(const std::vector<LogLine>& run, const Run& up, const Run& down) {
        for (const char* code : {"1810", "4501"}) {
            SCOPED_TRACE(code);
            std::vector<const LogLine*> executed;  // in accept order, as exchanges() gives them
            for (const LogLine& x : run)
                if (Field(x, "trcd") == code) executed.push_back(&x);
            EXPECT_LE(executed.size(), 1u) << "executed more than once";
            for (const LogLine* x : executed)
                EXPECT_EQ(Field(*x, "repeat-of"), "") << "exchange " << Number(*x) << " repeats";
            const Run& r = std::strcmp(code, "1810") == 0 ? up : down;
            if (r.rc == 0 && std::memcmp(r.rec.Return, "0000", 4) == 0 && std::memcmp(r.rec.TrCd, code, 4) == 0) {
                EXPECT_FALSE(executed.empty())
                    << "told success, but the service never executed it; exchanges "
                    << (run.empty() ? 0 : Number(run.front())) << " to " << (run.empty() ? 0 : Number(run.back()));
            }
        }
        if (!fs::exists(Up() / "up.jpg")) {
            bool stored = false;
            for (const LogLine& x : run)
                stored = stored || (Field(x, "stored") == "up.jpg" && Field(x, "answer") == "1810/0000");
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
        const double bound = kTimeoutS + 2.0 + testsupport::scaled_ms(3000) / 1000.0;
        EXPECT_LT(up.seconds, bound);
        EXPECT_LT(down.seconds, bound);

        const plat::faults::Handles after = plat::faults::live_handles();
        EXPECT_EQ(after, before) << "before: " << Describe(before) << "; after: " << Describe(after);

        // No upload is lost: it stays in the upload folder, whole, until the data service
        // stored all of it.
        const bool kept = fs::exists(Up() / "up.jpg");
        if (kept) {
            EXPECT_EQ(read_bytes(Up() / "up.jpg"), upload_photo) << "the upload file was changed";
        } else if (read_bytes(Held() / "up.jpg") != upload_photo) {
            ADD_FAILURE() << "the upload file is gone, not stored whole";
        }
        if (up.rc == 0 && std::memcmp(up.rec.Return, "0000", 4) == 0 && std::memcmp(up.rec.TrCd, "1810", 4) == 0 &&
            read_bytes(Held() / "up.jpg") != upload_photo) {
            ADD_FAILURE() << "success, but not stored";
        }

        // No half-written photo: the download is there whole or not at all. When the system
        // refused to remove the broken file too, nothing could have taken it away.
        for (const auto& e : fs::directory_iterator(Down())) {
            if (e.path().filename() == download_name && read_bytes(e.path()) == download_photo) continue;
            if (remove_refused) continue;
            ADD_FAILURE() << "left in the download folder: " << e.path().filename().string() << " ("
                          << fs::file_size(e.path()) << " bytes)";
        }
        if (down.rc == 0 && std::memcmp(down.rec.Return, "0000", 4) == 0 &&
            std::memcmp(down.rec.TrCd, "4501", 4) == 0) {
            EXPECT_EQ(read_bytes(Down() / download_name), download_photo) << "success, but no photo";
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
