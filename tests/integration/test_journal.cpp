// Journal numbers and the work date: the machine-wide counter, its wrap, the resets by a
// starting terminal, and many processes and threads drawing at once.
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "tests/integration/quenda_system.h"

using namespace testsupport;

namespace {

TEST_F(QuendaSystem, JournalNumbersFollowTheSignOnAndWrapAfterNinetyMillion) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    auto draw = [&] {
        int n = 0;
        EXPECT_EQ(q.GetCurJournal(&n), 0);
        return n;
    };
    std::size_t total = 0;  // exchanges the service has seen
    auto expect_one_more_sign_on = [&] {
        std::vector<LogLine> ex = settled_exchanges(++total);
        ASSERT_EQ(ex.size(), total);
        EXPECT_EQ(ex.back()["trcd"], "3700");
    };
    auto restart_elsewhere = [&] {  // another terminal process starts: the counter drops to 0
        std::string out;
        ASSERT_EQ(run_program("quenda_worker", {"start"}, &out), 0);
    };

    service.control("set journal=89999998\n");
    EXPECT_EQ(draw(), 89999999);  // signs on first
    EXPECT_EQ(draw(), 90000000);
    EXPECT_EQ(draw(), 1);
    EXPECT_EQ(draw(), 2);
    expect_one_more_sign_on();

    struct Case {
        const char* base;
        std::vector<int> want;
    };
    // clang-format off
    const Case cases[] = {
        {"90000000", {90000001, 1, 2}},
        {"5000", {5001, 5002}},
        {"2147483647", {1, 2}},  // the counter would turn negative: start at 1
        {"4294967295", {1, 2}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        service.control(std::string("set journal=") + c.base + "\n");
        ASSERT_NO_FATAL_FAILURE(restart_elsewhere());
        for (int want : c.want) EXPECT_EQ(draw(), want);
        expect_one_more_sign_on();  // one, after the other process started
    }

    service.control("refuse-signon count=1\n");
    ASSERT_NO_FATAL_FAILURE(restart_elsewhere());
    int n = 77;
    EXPECT_EQ(q.GetCurJournal(&n), -1);
    EXPECT_EQ(n, 0);
}

TEST_F(QuendaSystem, WorkDateIsEightBytesAndAnEmptyOneIsNotAskedForever) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    char buf[12];
    std::memset(buf, 'Z', sizeof buf);
    service.control("set settle-date=\n");
    EXPECT_EQ(q.GetWorkDate(buf), -1);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(12, 'Z'));
    std::vector<LogLine> ex = settled_exchanges(3);
    EXPECT_EQ(ex.size(), 3u) << "three sign-ons without a work date, then it gives up";

    service.control("set settle-date=20240315\n");
    EXPECT_EQ(q.GetWorkDate(buf), 0);
    EXPECT_EQ(std::string(buf, sizeof buf), "20240315ZZZZ") << "exactly 8 bytes, no terminator";
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(q.GetWorkDate(buf), 0);  // held now: no sign-on
    EXPECT_EQ(std::string(buf, sizeof buf), "20240315ZZZZ");
    EXPECT_EQ(settled_exchanges(4).size(), 4u);
}

TEST_F(QuendaSystem, ProcessesAndThreadsNeverDrawTheSameNumber) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    // Each sign-on hands out a base a million further on, so the sequences that starting
    // processes force are disjoint and a duplicate anywhere means one within a sequence.
    service.control("set journal=1000\nset journal-step=1000000\n");
    constexpr int kProcesses = 3, kThreads = 4, kEach = 150;
    const std::string exe = program("quenda_worker").string();
    const std::string threads = std::to_string(kThreads), each = std::to_string(kEach);
    plat::Process workers[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        const char* argv[] = {exe.c_str(), "journal", threads.c_str(), each.c_str(), nullptr};
        ASSERT_EQ(workers[p].spawn(argv, (root_.path() / ("drawn" + std::to_string(p) + ".txt")).string().c_str()),
                  plat::kOk);
    }
    std::vector<int> mine[kThreads];
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                int n = 0;
                if (q.GetCurJournal(&n) == 0) mine[t].push_back(n);
            }
        });
    }
    for (std::thread& th : pool) th.join();
    std::vector<int> all;
    for (auto& v : mine) all.insert(all.end(), v.begin(), v.end());
    for (int p = 0; p < kProcesses; ++p) {
        int status = -1;
        ASSERT_EQ(workers[p].wait(scaled_ms(120000), &status), plat::kOk);
        EXPECT_EQ(status, 0);
        std::istringstream in(read_text(root_.path() / ("drawn" + std::to_string(p) + ".txt")));
        for (int n; in >> n;) all.push_back(n);
    }
    ASSERT_EQ(all.size(), static_cast<std::size_t>((kProcesses + 1) * kThreads * kEach));
    std::set<int> unique(all.begin(), all.end());
    EXPECT_EQ(unique.size(), all.size());
    EXPECT_GT(*std::min_element(all.begin(), all.end()), 0);
}

}  // namespace
