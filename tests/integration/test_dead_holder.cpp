// A terminal process that dies while it holds the journal mutex (killed at the counter) must
// not stop the other terminals: the next one to ask takes the mutex over at once (Windows:
// the abandoned mutex counts as acquired; POSIX: the robust mutex reports its dead owner).
// One that stops while it holds it costs a call no more than its time-out. The session-key
// mutex, whatever its holder does, stops nothing: each process guards its own key itself.
#include <atomic>
#include <memory>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/integration/quenda_system.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The names every terminal program on the machine shares.
constexpr const char* kJournalMutex = "MAC_GET_JOURNAL_MUTEX_NAME_DEFINE_2003";
constexpr const char* kKeyMutex = "PACK_MUTEX_RUN_ONLY_2003_02_19_14_41";

class DeadHolder : public QuendaSystem {
protected:
    // Starts a second process that takes `mutex` and keeps it; returns once it holds it.
    void start_holder(const char* mutex, plat::Process* holder) {
        const std::string exe = program("quenda_worker").string();
        const fs::path out = root_.path() / "holder.txt";
        const char* argv[] = {exe.c_str(), "hold", mutex, nullptr};
        ASSERT_EQ(holder->spawn(argv, out.string().c_str()), plat::kOk);
        for (int i = 0; i < 400 && read_text(out).find("held") == std::string::npos; ++i) {
            int status = 0;
            ASSERT_NE(holder->wait(0, &status), plat::kOk) << "the holder ended early, status " << status;
            plat::sleep_ms(25);
        }
        ASSERT_NE(read_text(out).find("held"), std::string::npos) << "the holder never took " << mutex;
    }

    // Runs `call` on a thread while another process holds `mutex`, checks that the call
    // waits for it, kills the holder, and returns how long the call took after the kill
    // (negative: it did not end within 10 s).
    template <class Call>
    double ms_after_kill(const char* mutex, Call call) {
        plat::Process holder;
        start_holder(mutex, &holder);
        if (::testing::Test::HasFatalFailure()) return -1;
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread worker([done, call] {
            call();
            done->store(true);
        });
        plat::sleep_ms(300);
        EXPECT_FALSE(done->load()) << "the call did not wait for the mutex " << mutex;
        const auto killed = std::chrono::steady_clock::now();
        EXPECT_EQ(holder.kill(), plat::kOk);
        for (int i = 0; i < 1000 && !done->load(); ++i) plat::sleep_ms(10);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - killed).count();
        if (!done->load()) {
            worker.detach();  // still blocked: the process ends with the test
            return -1;
        }
        worker.join();
        return ms;
    }
};

TEST_F(DeadHolder, AKilledHolderOfTheJournalOrKeyMutexStopsNoOtherTerminal) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    service.control("set journal=5000\n");
    int first = 0;
    ASSERT_EQ(q.GetCurJournal(&first), 0);  // signs on
    ASSERT_EQ(first, 5001);

    // Twice each: the second holder finds the recovered mutex working, and the call waits
    // for it again.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Killed at the counter: the next number follows the last one handed out.
        int next = 0, rc = -1;
        double ms = ms_after_kill(kJournalMutex, [&] { rc = q.GetCurJournal(&next); });
        ASSERT_GE(ms, 0) << "GetCurJournal still waits for the dead holder of the journal mutex";
        EXPECT_LT(ms, 1000.0);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(next, 5001 + round);

        // The session key is each process's own: a holder of the mutex of that name, alive
        // or dead, holds up no transaction.
        plat::Process holder;
        ASSERT_NO_FATAL_FAILURE(start_holder(kKeyMutex, &holder));
        STR8583 rec = record("1010", 300);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(q.ReqTran(&rec, 0), 0) << q.reason();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
        EXPECT_EQ(std::string(rec.Return, 4), "0000");
        EXPECT_EQ(holder.kill(), plat::kOk);
    }
    std::vector<LogLine> ex = settled_exchanges(3);
    ASSERT_EQ(ex.size(), 3u);
    for (std::size_t i = 1; i < ex.size(); ++i) EXPECT_EQ(ex[i]["key"], "session") << "no new sign-on was needed";
}

// A holder of the journal mutex that neither lets go nor dies (a process stopped while it
// held it) costs a terminal at most its time-out: a new terminal starts anyway, and its first
// transaction, which must store the journal base of its sign-on, fails with -1 within the
// time-out saying which mutex, nothing of it sent.
TEST_F(DeadHolder, AStoppedHolderOfTheJournalMutexCostsACallItsTimeOut) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    plat::Process holder;
    ASSERT_NO_FATAL_FAILURE(start_holder(kJournalMutex, &holder));
    const std::string exe = program("reqtran").string();
    const fs::path out_file = root_.path() / "reqtran.txt";
    const char* argv[] = {exe.c_str(), "--timeout", "2", "TrCd=1010", "TranAmt=250", nullptr};
    plat::Process reqtran;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(reqtran.spawn(argv, out_file.string().c_str()), plat::kOk);
    int status = -1;
    if (reqtran.wait(scaled_ms(15000), &status) != plat::kOk) reqtran.kill();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(holder.kill(), plat::kOk);
    const std::string out = read_text(out_file);
    EXPECT_EQ(status, 4) << out;  // ReqTran -1: not sent
    EXPECT_NE(out.find(kJournalMutex), std::string::npos) << out;
    // Start-up (a second at most for the counter's reset) and the two seconds of the call, with
    // room for a loaded machine; a wait without a bound lasts until the kill.
    EXPECT_LT(seconds, scaled_ms(9000) / 1000.0) << out;
    EXPECT_EQ(codes_seen(1), std::vector<std::string>{"3700"}) << "only the sign-on went out";
}

}  // namespace
