// Sign-on and the state it feeds: session key, work date, clock, the machine's journal
// counter, and the exchange log.
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "flow_fixture.h"

using namespace qtest;

TEST(ParseDateTime, AcceptsOnlyWhatTheClockCanTake) {
    const struct {
        const char* text;
        bool ok;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        // clang-format off
    } cases[] = {
        {"20240229235958", true, 2024, 2, 29, 23, 59, 58},
        {"2024010112", true, 2024, 1, 1, 12, 0, 0},  // missing parts read as 0
        {"20240101000000", true, 2024, 1, 1, 0, 0, 0},
        {"", false},
        {"20241301120000", false},
        {"20230229120000", false},
        {"21000229120000", false},
        {"20240431120000", false},
        {"20240101240000", false},
        {"20240101126000", false},
        {"20240101120060", false},
        {"2024x101120000", false},
        {"16001231235959", false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        plat::LocalTime t{};
        t.millisecond = 321;
        ASSERT_EQ(quenda::ParseDateTime(&t, c.text), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(t.year, c.y);
        EXPECT_EQ(t.month, c.mo);
        EXPECT_EQ(t.day, c.d);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.mi);
        EXPECT_EQ(t.second, c.s);
        EXPECT_EQ(t.millisecond, 321);
    }
}

TEST_F(FlowTest, SignOnChangesNothingUnlessItSucceeds) {
    const std::string static_key = quenda::state().static_key.c_str();
    struct Row {
        const char* name;
        Act act;
        int rc;
        const char* text;
        bool changed;
        bool clock_set;
        // clang-format off
    } rows[] = {
        {"accepted", Act::Normal, 0, "0000", true, true},
        {"refused", Act::Refuse, -1, "9999", false, false},
        {"answered 4400 with Return 0000", Act::SignOn4400, -1, "0000", false, false},
        {"answer under a key we do not hold", Act::WrongKey, -3, "-144", false, false},
        {"answered 0000 without a session key", Act::EmptyKey, -1, "-145", false, false},
        {"no answer", Act::CloseEarly, -3, "", false, false},
        {"clock time with month 13: all but the clock", Act::BadMonth, 0, "0000", true, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        quenda::SetJournalCounter(77);
        Service svc({row.act});
        UseServer(svc.port());
        char text[8];
        std::memset(text, 'X', sizeof text);
        EXPECT_EQ(quenda::SignOn(text, quenda::Deadline(quenda::kDefaultTimeoutMs)), row.rc);
        EXPECT_STREQ(text, row.text);
        EXPECT_EQ(std::string(quenda::SessionKey().c_str()), row.changed ? svc.issued_key : static_key);
        EXPECT_EQ(quenda::JournalCounter(), row.changed ? 1001 : 77);
        EXPECT_EQ(WorkDateOf(), row.changed ? "20240229" : "");
        plat::LocalTime t;
        EXPECT_EQ(plat::recorded_clock(&t), row.clock_set);
    }
}

TEST_F(FlowTest, JournalNumbersWrapAndAreNeverNegativeOrZero) {
    // Drawn after a sign-on whose base is `base`: the numbers handed out.
    const struct {
        std::uint32_t base;
        std::vector<int> numbers;
        // clang-format off
    } cases[] = {
        {1000, {1001, 1002}},
        {89999999, {90000000, 1, 2}},
        {90000000, {90000001, 1}},
        {0x7FFFFFFEu, {0x7FFFFFFF, 1}},
        {0x7FFFFFFFu, {1, 2}},
        {0xFFFFFFFFu, {1, 2}},
        {0, {1, 2}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        Reset();
        Service svc({});
        svc.journal_base = c.base;
        UseServer(svc.port());
        for (int expected : c.numbers) {
            int n = -5;
            ASSERT_EQ(quenda::GetCurJournal(&n), 0);
            EXPECT_EQ(n, expected);
        }
        EXPECT_EQ(svc.connections(), 1);  // one sign-on, then from the counter
    }

    // A counter another process left negative is no number: a sign-on fetches one.
    Reset();
    quenda::SetJournalCounter(-7);
    Service svc({});
    UseServer(svc.port());
    int n = 0;
    ASSERT_EQ(quenda::GetCurJournal(&n), 0);
    EXPECT_EQ(n, 1001);
}

TEST_F(FlowTest, WorkDateAndJournalGiveUpWhenSignOnFails) {
    // Sign-ons that succeed without a work date are tried three times, not for ever.
    {
        Service svc({Act::EmptySettle, Act::EmptySettle, Act::EmptySettle, Act::Normal});
        UseServer(svc.port());
        char date[8] = {'k', 'e', 'e', 'p', 'k', 'e', 'e', 'p'};
        EXPECT_EQ(quenda::GetWorkDate(date), -1);
        EXPECT_EQ(std::string(date, 8), "keepkeep");
        EXPECT_EQ(svc.connections(), 3);
    }
    Reset();
    {
        Service svc({Act::Refuse});
        UseServer(svc.port());
        int n = 5;
        EXPECT_EQ(quenda::GetCurJournal(&n), -1);
        EXPECT_EQ(n, 0);
        char date[8] = {};
        EXPECT_EQ(quenda::GetWorkDate(date), 0);  // the next sign-on (Normal) succeeds
        EXPECT_EQ(std::string(date, 8), "20240229");
    }
}

namespace {

// Holds a named mutex on a thread of its own, as a stopped process of the same user would,
// until it goes (at most 5 s).
class Holder {
public:
    explicit Holder(plat::NamedMutex& m)
        : thread_([this, &m] {
              if (m.lock(5000) == plat::kOk) {
                  held_ = true;
                  for (int i = 0; i < 500 && !release_; ++i) plat::sleep_ms(10);
                  m.unlock();
              }
              done_ = true;
          }) {
        for (int i = 0; i < 500 && !held_ && !done_; ++i) plat::sleep_ms(10);
    }
    ~Holder() {
        release_ = true;
        thread_.join();
    }
    bool held() const { return held_; }

private:
    std::atomic<bool> held_{false}, release_{false}, done_{false};
    std::thread thread_;
};

}  // namespace

// Every wait of a call ends at its one deadline: a mutex held by a stopped holder, sign-ons
// that keep failing to give what the call needs, a sign-on that is never answered. A call
// that could not take the journal mutex hands nothing out and changes nothing, and says which
// mutex; the session key, this process's alone, waits for no other holder at all.
TEST_F(FlowTest, EveryWaitEndsAtTheCallsDeadline) {
    enum class Call { journal, work_date, transaction };
    enum class Held { none, journal, key };
    struct Row {
        const char* name;
        Call call;
        Held held;
        std::vector<Act> acts;
        bool signed_on;
        int rc;
        double at_least_s, at_most_s;  // the deadline counts whole milliseconds of the tick count
        int connections;
        bool names_journal_mutex;
        // clang-format off
    } rows[] = {
        {"GetCurJournal with a number held, the journal mutex held", Call::journal, Held::journal, {}, true, -1,
         0.45, 5.0, 0, true},
        {"a first ReqTran, the journal mutex held: signed on, nothing sent, nothing changed", Call::transaction,
         Held::journal, {Act::Normal}, false, -1, 0.45, 5.0, 1, true},
        {"a ReqTran, the session-key mutex held: it does not wait", Call::transaction, Held::key, {Act::Normal},
         true, 0, 0.0, 5.0, 1, false},
        {"GetWorkDate, sign-ons of 1.5 s each without a date", Call::work_date, Held::none,
         {Act::EmptySettle, Act::EmptySettle, Act::EmptySettle}, false, -1, 1.9, 3.5, 2, false},
        {"GetCurJournal, a sign-on never answered", Call::journal, Held::none, {Act::Stall}, false, -1, 0.45, 5.0, 1,
         false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        Service svc(row.acts);
        if (row.call == Call::work_date) svc.before_answer = [](int) { plat::sleep_ms(1500); };
        UseServer(svc.port());
        if (row.signed_on) {
            SignOnAs(svc);
            quenda::SetJournalCounter(500);
        }
        std::unique_ptr<Holder> holder;
        if (row.held != Held::none) {
            holder = std::make_unique<Holder>(row.held == Held::journal ? quenda::state().journal_mutex
                                                                        : quenda::state().key_mutex);
            ASSERT_TRUE(holder->held());
        }
        int rc = 99, number = 7;
        char date[8] = {'k', 'e', 'e', 'p', 'k', 'e', 'e', 'p'};
        STR8583 rec = Request("1010");
        const auto start = std::chrono::steady_clock::now();
        switch (row.call) {
        case Call::journal: rc = quenda::GetCurJournal(&number, 500); break;
        case Call::work_date: rc = quenda::GetWorkDate(date, 2000); break;  // three sign-ons would take 4.5 s
        case Call::transaction: rc = quenda::ReqTranTime(&rec, 500); break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string reason = quenda::Reason();
        holder.reset();
        EXPECT_EQ(rc, row.rc) << reason;
        EXPECT_GE(seconds, row.at_least_s);
        EXPECT_LT(seconds, row.at_most_s) << "the call outlived its deadline";
        EXPECT_EQ(svc.connections(row.connections), row.connections);
        EXPECT_EQ(reason.find(quenda::kJournalMutexName) != std::string::npos, row.names_journal_mutex) << reason;
        if (row.call == Call::journal && rc != 0) {
            EXPECT_EQ(number, 0);
        }
        if (row.call == Call::work_date) {
            EXPECT_EQ(std::string(date, 8), "keepkeep");
        }
        if (row.held == Held::journal) {
            // Nothing was handed out, nothing of the sign-on taken over.
            EXPECT_EQ(quenda::JournalCounter(), row.signed_on ? 500 : 0);
            EXPECT_EQ(quenda::SignedOn(), row.signed_on);
            EXPECT_EQ(WorkDateOf(), "");
            for (const Seen& seen : svc.seen()) EXPECT_EQ(QSTR(seen.rec.TrCd), "3700") << "only the sign-on went out";
        }
    }
}

TEST_F(FlowTest, ThreadsNeverDrawTheSameJournalNumber) {
    quenda::SetJournalCounter(1);
    constexpr int kThreads = 6, kDraws = 400;
    std::vector<std::vector<int>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i) {
                int n = 0;
                if (quenda::GetCurJournal(&n) == 0) drawn[static_cast<std::size_t>(t)].push_back(n);
            }
        });
    for (auto& th : threads) th.join();
    std::set<int> all;
    for (auto& d : drawn) {
        EXPECT_EQ(d.size(), static_cast<std::size_t>(kDraws));
        EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
        all.insert(d.begin(), d.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kDraws));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), kThreads * kDraws);
}

TEST_F(FlowTest, LogEntriesOfConcurrentThreadsStayWhole) {
    constexpr int kThreads = 4, kEntries = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i) quenda::WriteReqLog(("thread " + std::to_string(t)).c_str());
        });
    for (auto& th : threads) th.join();
    const std::string log = Log();
    std::regex entry("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\r\nthread \\d\r\r\n");
    auto count = std::distance(std::sregex_iterator(log.begin(), log.end(), entry), std::sregex_iterator());
    EXPECT_EQ(count, kThreads * kEntries);
    EXPECT_EQ(log.size(), static_cast<std::size_t>(kThreads * kEntries * (22 + 11)));  // nothing but whole entries

    // A log that cannot be written is skipped without a word.
    fs::remove(dir / "ReqErr.log");
    fs::create_directories(dir / "ReqErr.log");
    quenda::WriteReqLog("lost");
    EXPECT_TRUE(fs::is_directory(dir / "ReqErr.log"));
}
