// Many threads of one terminal process run transactions at once: none fails, none sees
// another's answer, and every completed exchange leaves its log entry. Run under
// ThreadSanitizer too (label tsan).
#include <atomic>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/integration/quenda_system.h"

using namespace testsupport;

namespace {

TEST_F(QuendaSystem, ManyThreadsRunTransactionsAtOnce) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    // Signed on first, as a terminal application is once it runs: concurrent first calls
    // would each sign on, and each new key fails the answers of exchanges already under way.
    STR8583 first = record("1010");
    ASSERT_EQ(q.ReqTran(&first, 0), 0);
    constexpr int kThreads = 8, kEach = 12;
    const char* codes[] = {"1010", "1110", "2110", "4100", "1810"};
    std::atomic<int> failures{0}, mixed_up{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const char* code = codes[(t + i) % 5];
                const std::uint32_t amount = static_cast<std::uint32_t>(t * 1000 + i);
                STR8583 rec = record(code, amount);
                if (q.ReqTran(&rec, 0) != 0 || std::strcmp(rec.Return, "0000") != 0) {
                    ++failures;
                    continue;
                }
                // Codes whose request and answer both carry the amount bring back this thread's own.
                const bool has_amount = std::strcmp(code, "4100") != 0 && std::strcmp(code, "1810") != 0;
                if (std::strcmp(rec.TrCd, code) != 0 || (has_amount && rec.TranAmt != amount)) {
                    ++mixed_up;
                }
            }
        });
    }
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mixed_up.load(), 0);

    // Every exchange the service answered is logged once: the sign-on, the first
    // transaction, and each thread's.
    std::vector<LogLine> ex = settled_exchanges(kThreads * kEach + 2);
    EXPECT_EQ(ex.size(), kThreads * kEach + 2u);
    for (LogLine& l : ex) EXPECT_EQ(l["result"], "answered");
    // Entries of concurrent writers may interleave line by line; none is lost.
    std::istringstream in(read_text(work() / "ReqErr.log"));
    const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\r*)");
    std::size_t stamps = 0, texts = 0;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, stamp)) ++stamps;
        else if (!line.empty() && line != "\r") ++texts;
    }
    EXPECT_EQ(stamps, ex.size());
    EXPECT_EQ(texts, ex.size());
}

}  // namespace
