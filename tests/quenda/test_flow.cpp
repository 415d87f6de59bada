// Whole transactions against a scripted data service: sign-on, key choice, resynchronisation
// and every result code with the marks it leaves in the record.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <regex>

#include "faults.h"
#include "flow_fixture.h"
#include "keymaterial.h"

using namespace qtest;

namespace {

// Heap allocations made by this thread while counting is on.
thread_local bool t_counting = false;
thread_local int t_allocations = 0;

}  // namespace

// The replacement pair below is malloc and free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#if defined(QUENDA_TEST_WRAP_MALLOC)
// malloc, calloc and realloc of the library's own objects, through the linker's --wrap (see
// CMakeLists.txt): operator new below allocates through __real_malloc, one count each.
extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void* __wrap_malloc(std::size_t n) {
    if (t_counting) ++t_allocations;
    return __real_malloc(n);
}
void* __wrap_calloc(std::size_t n, std::size_t m) {
    if (t_counting) ++t_allocations;
    return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, std::size_t n) {
    if (t_counting) ++t_allocations;
    return __real_realloc(p, n);
}
}
#define QUENDA_TEST_MALLOC __real_malloc
#else
#define QUENDA_TEST_MALLOC std::malloc
#endif

void* operator new(std::size_t n) {
    if (t_counting) ++t_allocations;
    if (void* p = QUENDA_TEST_MALLOC(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The duration line in GB2312: "该交易占用时间" <ms> "毫秒!".
const std::string kDurationPrefix = "\xB8\xC3\xBD\xBB\xD2\xD7\xD5\xBC\xD3\xC3\xCA\xB1\xBC\xE4";
const std::string kDurationSuffix = "\xBA\xC1\xC3\xEB!";

}  // namespace

TEST_F(FlowTest, FirstTransactionSignsOnThenRunsUnderTheSessionKey) {
    Service svc({});
    UseServer(svc.port());
    STR8583 rec = Request("1110");
    std::snprintf(rec.Name, sizeof rec.Name, "Li Lei");
    ASSERT_EQ(quenda::ReqTran(&rec, 0), 0);

    auto seen = svc.seen();
    ASSERT_EQ(seen.size(), 2u);
    // The sign-on: "3700" under the static key with the terminal's code and address.
    EXPECT_TRUE(seen[0].frame_ok);
    EXPECT_EQ(seen[0].head.KeyType, '0');
    EXPECT_EQ(0, std::memcmp(seen[0].head.BitMap, "Vqa_Version3.1.2", 16));
    ASSERT_TRUE(seen[0].opened);
    EXPECT_EQ(QSTR(seen[0].rec.TrCd), "3700");
    EXPECT_EQ(seen[0].rec.BagType, '0');
    EXPECT_EQ(QSTR(seen[0].rec.CompCode), "0001");
    EXPECT_EQ(QSTR(seen[0].rec.IP), "127.0.0.1");
    // The transaction: under the session key the sign-on issued.
    EXPECT_EQ(seen[1].head.KeyType, '1');
    ASSERT_TRUE(seen[1].opened);
    EXPECT_EQ(QSTR(seen[1].rec.Name), "Li Lei");
    EXPECT_EQ(seen[1].rec.SCardNo, 123456u);
    // The answer fills the caller's record.
    EXPECT_EQ(QSTR(rec.TrCd), "1110");
    EXPECT_EQ(QSTR(rec.Return), "0000");
    EXPECT_EQ(rec.TranAmt, 4200u);
    EXPECT_EQ(QSTR(rec.Name), "");  // not in the answer list

    // Two log entries, each two lines ending CR CR LF.
    const std::string entry =
        "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\r\n" + kDurationPrefix + "\\d+" + kDurationSuffix + "\r\r\n";
    EXPECT_TRUE(std::regex_match(Log(), std::regex(entry + entry))) << Log();

    // The clock setter received the sign-on's time (recording mode).
    plat::LocalTime t{};
    ASSERT_TRUE(plat::recorded_clock(&t));
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 58);

    // Work date: exactly 8 bytes, no terminator; journal numbers from the base, no sign-on.
    char date[9];
    std::memset(date, 'X', sizeof date);
    ASSERT_EQ(quenda::GetWorkDate(date), 0);
    EXPECT_EQ(std::string(date, 9), "20240229X");
    int journal = 0;
    ASSERT_EQ(quenda::GetCurJournal(&journal), 0);
    EXPECT_EQ(journal, 1001);
    ASSERT_EQ(quenda::GetCurJournal(&journal), 0);
    EXPECT_EQ(journal, 1002);
    EXPECT_EQ(svc.connections(), 2);
}

TEST_F(FlowTest, FourCodesGoUnderTheStaticKeyEvenWhenSignedOn) {
    Service svc({});
    UseServer(svc.port());
    SignOnAs(svc);
    const struct {
        const char* code;
        char key_type;
    } cases[] = {{"4100", '0'}, {"4200", '0'}, {"1110", '1'}, {"1183", '1'}, {"4400", '0'}};
    for (const auto& c : cases) {
        STR8583 rec = Request(c.code);
        EXPECT_EQ(quenda::ReqTran(&rec, 0), 0) << c.code;
    }
    // The service echoes "4400" back, which reads as drifted keys: sign-on and repetition.
    auto seen = svc.seen();
    ASSERT_EQ(seen.size(), std::size(cases) + 2);
    EXPECT_EQ(QSTR(seen[5].rec.TrCd), "3700");
    EXPECT_EQ(QSTR(seen[6].rec.TrCd), "4400");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].code);
        EXPECT_EQ(seen[i].head.KeyType, cases[i].key_type);
        EXPECT_TRUE(seen[i].opened);
        EXPECT_EQ(QSTR(seen[i].rec.TrCd), cases[i].code);
    }
}

// Another thread's sign-on while an exchange waits for its answer: the answer came under the
// key the request went out with, so it is taken, and the transaction is not sent twice.
TEST_F(FlowTest, AnswerIsCheckedUnderTheKeyTheRequestWentOutWith) {
    Service svc({Act::KeyReplaced});
    UseServer(svc.port());
    SignOnAs(svc);
    STR8583 rec = Request("1110");
    EXPECT_EQ(quenda::ReqTran(&rec, 0), 0);
    EXPECT_EQ(QSTR(rec.TrCd), "1110");
    EXPECT_EQ(QSTR(rec.Return), "0000");
    EXPECT_EQ(rec.TranAmt, 4200u);
    EXPECT_EQ(svc.connections(), 1);
}

// The service ran the request, and another thread's sign-on gave the terminal a new key
// before the answer was sealed: the answer fails the key the request went out with but holds
// under the process's key as it is now. It is this request's answer, and nothing is repeated.
TEST_F(FlowTest, AnAnswerUnderTheProcesssNewKeyIsTaken) {
    Service svc({Act::SealedUnderNew});
    UseServer(svc.port());
    SignOnAs(svc);
    STR8583 rec = Request("1110");
    EXPECT_EQ(quenda::ReqTran(&rec, 0), 0);
    EXPECT_EQ(QSTR(rec.TrCd), "1110");
    EXPECT_EQ(QSTR(rec.Return), "0000");
    EXPECT_EQ(rec.TranAmt, 4200u);
    plat::sleep_ms(200);  // a repetition would have connected by now
    EXPECT_EQ(svc.connections(), 1);
}

// Every result code of ReqTran, and what it leaves in the record.
TEST_F(FlowTest, ResultTable) {
    for (const Fault& fault : Faults()) {
        if (!fault.result) continue;
        const Result& row = *fault.result;
        SCOPED_TRACE(fault.name);
        const bool no_server = fault.where == Where::nothing_listens;
        Reset();
        std::unique_ptr<Service> svc;
        if (no_server) {
            plat::Socket probe = plat::kNoSocket;
            ASSERT_EQ(plat::tcp_listen(&probe, "127.0.0.1", 0, 1), plat::kOk);
            std::uint16_t port = 0;
            plat::tcp_local_port(probe, &port);
            plat::tcp_close(&probe);
            UseServer(port);
            quenda::SetSessionKey("K1k2K3k4K5k6K7k8");
        } else {
            svc = std::make_unique<Service>(fault.acts);
            UseServer(svc->port());
            if (fault.signed_on) SignOnAs(*svc);
        }
        STR8583 rec = Request(row.code);
        if (row.photo) {
            rec.PhotoYesNo = '1';
            std::snprintf(rec.PhotoFile, sizeof rec.PhotoFile, "%s", row.photo);
        }
        const STR8583 sent = rec;
        EXPECT_EQ(quenda::ReqTran(&rec, fault.timeout_s), row.rc);
        EXPECT_EQ(QSTR(rec.TrCd), row.trcd);
        EXPECT_EQ(QSTR(rec.Return), row.ret);
        if (std::string(row.ret) == "-144") {
            EXPECT_EQ(rec.BagType, '0');
            EXPECT_EQ(rec.SCardNo, sent.SCardNo);  // the request as sent, marked
        }
        if (no_server) {
            EXPECT_EQ(0, std::memcmp(&rec, &sent, sizeof rec));  // untouched
            continue;
        }
        EXPECT_EQ(svc->connections(row.connections), row.connections);
        // A repetition sends the caller's original record again.
        auto seen = svc->seen();
        if (fault.signed_on && row.connections == 3 && seen.size() == 3) {
            EXPECT_EQ(QSTR(seen[1].rec.TrCd), "3700");
            EXPECT_TRUE(seen[2].opened);
            EXPECT_EQ(QSTR(seen[2].rec.TrCd), row.code);
            EXPECT_EQ(seen[2].rec.SCardNo, sent.SCardNo);
        }
    }
}

TEST_F(FlowTest, UploadedPhotoIsDeletedOnlyAfterACheckedAnswer) {
    const Bytes photo = Pattern(2500, 3);
    struct Row {
        const char* name;
        std::vector<Act> acts;
        int rc;
        std::vector<int> uploads_on;  // connections that carried the photo
        bool kept;
        // clang-format off
    } rows[] = {
        {"answered at once", {Act::Normal}, 0, {0}, false},
        {"answer lost: -3, the photo stays", {Act::CloseEarly}, -3, {0}, true},
        {"answer 4400 first: the repetition sends it again", {Act::Answer4400, Act::Normal, Act::Normal}, 0, {0, 2},
         false},
        {"answer 4400 twice: the photo stays", {Act::Answer4400, Act::Normal, Act::Answer4400}, 0, {0, 2}, true},
        {"a key another sign-on replaced: the repetition sends it again", {Act::Displaced, Act::Normal, Act::Normal}, 0,
         {0, 2}, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        Service svc(row.acts);
        UseServer(svc.port());
        SignOnAs(svc);
        WriteBytes(dir / "UpFiles" / "sub" / "p.jpg", photo);
        STR8583 rec = Request("1110");
        rec.PhotoYesNo = '1';
        std::snprintf(rec.PhotoFile, sizeof rec.PhotoFile, "sub\\p.jpg");
        EXPECT_EQ(quenda::ReqTran(&rec, 0), row.rc);
        EXPECT_EQ(fs::exists(dir / "UpFiles" / "sub" / "p.jpg"), row.kept);
        auto seen = svc.seen();
        for (int i : row.uploads_on) {
            ASSERT_LT(static_cast<std::size_t>(i), seen.size());
            EXPECT_EQ(seen[static_cast<std::size_t>(i)].after.size(), 2500u + 3 * 84) << "connection " << i;
        }
    }

    // A download lands in the subfolder the answer names.
    Reset();
    Service svc({Act::PhotoDownload});
    UseServer(svc.port());
    SignOnAs(svc);
    STR8583 rec = Request("1183");
    ASSERT_EQ(quenda::ReqTran(&rec, 0), 0);
    EXPECT_EQ(QSTR(rec.PhotoFile), "sub\\face.jpg");
    EXPECT_EQ(ReadBytes(dir / "DownFiles" / "sub" / "face.jpg"), svc.photo);
}

// A photo earns time only by data that moves, never by the length it announces, and once an
// upload is done the answer is awaited within the caller's own time-out: a service that
// takes a large photo and falls silent, or announces a large one and stops after a block,
// holds a call with a time-out of 500 ms for about that, not for the photo's size at the
// floor rate (50 s, 128 s; twice when the request is repeated after "4400"). A photo that
// keeps moving faster than the floor rate still gets through a time-out shorter than it.
TEST_F(FlowTest, PhotoTimeIsEarnedByDataThatMoves) {
    struct Row {
        const char* name;
        std::vector<Act> acts;
        const char* code;
        std::size_t upload;    // bytes of the photo that goes up (0: none)
        std::size_t download;  // bytes of the photo the service sends
        int rc;
        double at_most_s;  // far below what the photo's size would have earned (50 s and more), far
                           // above the time-out, so a loaded machine does not fail it
        const char* face;  // what DownFiles\sub\face.jpg holds afterwards: "whole" or "none"
        // clang-format off
    } rows[] = {
        {"a 400 KB upload taken at once, then silence", {Act::Stall}, "1810", 400 * 1024, 0, -3, 10.0, "none"},
        {"the same after an answer 4400 and its repetition", {Act::Answer4400, Act::Normal, Act::Stall}, "1810",
         400 * 1024, 0, -3, 10.0, "none"},
        {"a 1 MiB download announced, one block, then silence", {Act::PhotoStall}, "4501", 0, 1 << 20, -4, 10.0,
         "none"},
        {"a 24 KB download at about 20 KB/s takes twice the time-out, and comes whole", {Act::PhotoPaced}, "4501", 0,
         24 * 1024, 0, 15.0, "whole"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        fs::remove_all(dir / "DownFiles" / "sub");
        fs::create_directories(dir / "DownFiles" / "sub");
        Service svc(row.acts);
        svc.photo = Pattern(row.download, 5);
        UseServer(svc.port());
        SignOnAs(svc);
        STR8583 rec = Request(row.code);
        if (row.upload > 0) {
            WriteBytes(dir / "UpFiles" / "sub" / "big.jpg", Pattern(row.upload, 9));
            rec.PhotoYesNo = '1';
            std::snprintf(rec.PhotoFile, sizeof rec.PhotoFile, "sub\\big.jpg");
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(quenda::ReqTranTime(&rec, 500), row.rc) << quenda::Reason();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, row.at_most_s) << "the call outlived its time-out by what the photo announced";
        if (row.upload > 0) {
            EXPECT_EQ(ReadBytes(dir / "UpFiles" / "sub" / "big.jpg"), Pattern(row.upload, 9)) << "the photo stays";
        }
        if (std::string(row.face) == "whole") {
            EXPECT_EQ(ReadBytes(dir / "DownFiles" / "sub" / "face.jpg"), svc.photo);
        } else {
            EXPECT_EQ(FilesIn(dir / "DownFiles" / "sub"), std::vector<std::string>{});
        }
    }
}

// Many threads run transactions at once: every one is answered and logged, and the shared
// state (session key, counter) sees no race (this program also runs under ThreadSanitizer).
TEST_F(FlowTest, ThreadsRunTransactionsAtOnce) {
    Service svc({});
    UseServer(svc.port());
    constexpr int kThreads = 4, kEach = 8;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                STR8583 rec = Request("1110");
                rec.TranAmt = static_cast<std::uint32_t>(t * 100 + i);
                int journal = 0;
                if (quenda::ReqTran(&rec, 0) == 0 && rec.TranAmt == static_cast<std::uint32_t>(t * 100 + i) &&
                    QSTR(rec.Return) == "0000" && quenda::GetCurJournal(&journal) == 0 && journal > 0)
                    ++answered;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(answered, kThreads * kEach);
    // Threads that found the process not signed on may each have signed on first.
    const int signons = svc.connections() - kThreads * kEach;
    EXPECT_GE(signons, 1);
    EXPECT_LE(signons, kThreads);
    const std::string log = Log();
    std::regex entry("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\r\n[^\r]+\r\r\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), entry), std::sregex_iterator()),
              svc.connections());
}

// A transaction works in fixed buffers: nothing from the heap on the caller's thread, photos
// and the log included.
TEST_F(FlowTest, TransactionsTakeNothingFromTheHeap) {
    Service svc({Act::Normal, Act::Normal, Act::Normal, Act::PhotoDownload});
    UseServer(svc.port());
    STR8583 warm = Request("1110");
    ASSERT_EQ(quenda::ReqTran(&warm, 0), 0);  // signs on first
    WriteBytes(dir / "UpFiles" / "p.jpg", Pattern(1500));
    STR8583 up = Request("1110");
    up.PhotoYesNo = '1';
    std::snprintf(up.PhotoFile, sizeof up.PhotoFile, "p.jpg");
    STR8583 down = Request("1183");
    int journal = 0;
    char date[8];

#if defined(QUENDA_TEST_WRAP_MALLOC)
    {  // the count is live: a malloc of this program's own objects shows
        void* (*volatile alloc)(std::size_t) = std::malloc;
        t_counting = true;
        std::free(alloc(8));
        t_counting = false;
        ASSERT_EQ(t_allocations, 1);
        t_allocations = 0;
    }
#endif
    t_counting = true;
    const int up_rc = quenda::ReqTran(&up, 0);
    const int down_rc = quenda::ReqTran(&down, 0);
    const int journal_rc = quenda::GetCurJournal(&journal);
    const int date_rc = quenda::GetWorkDate(date);
    t_counting = false;
    EXPECT_EQ(up_rc, 0);
    EXPECT_EQ(down_rc, 0);
    EXPECT_EQ(journal_rc, 0);
    EXPECT_EQ(date_rc, 0);
    EXPECT_EQ(t_allocations, 0);
    EXPECT_FALSE(fs::exists(dir / "UpFiles" / "p.jpg"));
    EXPECT_TRUE(fs::exists(dir / "DownFiles" / "sub" / "face.jpg"));
}

namespace {

// A listener that takes no connection: its accept queue is full, so the system drops every
// further connection request (no refusal comes back). Closing it refuses them again.
class FullAcceptQueue {
public:
    FullAcceptQueue() {
        plat::tcp_listen(&listener_, "127.0.0.1", 0, 1);
        plat::tcp_local_port(listener_, &port_);
        for (int i = 0; i < 8; ++i) {
            plat::Socket s = plat::kNoSocket;
            plat::tcp_socket(&s);
            fillers_.push_back(s);
            if (plat::tcp_connect(s, "127.0.0.1", port_, 300) == plat::kTimedOut) {
                full_ = true;
                break;
            }
        }
    }
    ~FullAcceptQueue() {
        Close();
        for (plat::Socket& s : fillers_) plat::tcp_close(&s);
    }
    void Close() { plat::tcp_close(&listener_); }
    std::uint16_t port() const { return port_; }
    bool full() const { return full_; }

private:
    plat::Socket listener_ = plat::kNoSocket;
    std::uint16_t port_ = 0;
    bool full_ = false;
    std::vector<plat::Socket> fillers_;
};

}  // namespace

// The ways a slow or faulty data service moved money twice or lost photos, each with its
// sound outcome: our own time-out never leads to a resend; an upload is deleted only once
// the whole exchange succeeded with Return "0000"; a failed download keeps an earlier
// copy; connecting costs the caller at most its time-out.
TEST_F(FlowTest, SlowOrFaultyServiceNeitherRepeatsNorLosesPhotos) {
    const Bytes upload = Pattern(2500, 7);
    const Bytes earlier = Pattern(777, 3);
    for (const Fault& fault : Faults()) {
        if (!fault.slow) continue;
        const Slow& row = *fault.slow;
        SCOPED_TRACE(fault.name);
        const bool full_queue = fault.where == Where::full_accept_queue;
        Reset();
        fs::remove_all(dir / "DownFiles" / "sub");
        fs::create_directories(dir / "DownFiles" / "sub");
        if (row.upload) WriteBytes(dir / "UpFiles" / "sub" / "up.jpg", upload);
        if (row.earlier_download) WriteBytes(dir / "DownFiles" / "sub" / "face.jpg", earlier);
        std::unique_ptr<Service> svc;
        std::unique_ptr<FullAcceptQueue> queue;
        if (full_queue) {
            queue = std::make_unique<FullAcceptQueue>();
            ASSERT_TRUE(queue->full()) << "the accept queue did not fill";
            UseServer(queue->port());
            quenda::SetSessionKey("K1k2K3k4K5k6K7k8");
        } else {
            svc = std::make_unique<Service>(fault.acts);
            UseServer(svc->port());
            if (fault.signed_on) SignOnAs(*svc);
        }
        STR8583 rec = Request(row.code);
        if (row.upload) {
            rec.PhotoYesNo = '1';
            std::snprintf(rec.PhotoFile, sizeof rec.PhotoFile, "sub\\up.jpg");
        }
        // On a thread, so that a connect the system would retry for minutes is ended here.
        std::atomic<bool> done{false};
        int rc = 99;
        const auto start = std::chrono::steady_clock::now();
        std::thread call([&] {
            rc = quenda::ReqTran(&rec, fault.timeout_s);
            done = true;
        });
        for (int i = 0; i < 1500 && !done; ++i) plat::sleep_ms(10);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!done && queue) queue->Close();  // refuses the pending attempts
        call.join();
        if (full_queue) {
            EXPECT_LT(seconds, 3.0 * fault.timeout_s + 3) << "connecting was not bounded";
        }
        EXPECT_EQ(rc, row.rc);
        EXPECT_EQ(QSTR(rec.TrCd), row.trcd);
        if (svc) {
            plat::sleep_ms(200);  // a repetition would have connected by now
            EXPECT_EQ(svc->connections(), row.connections);
            auto seen = svc->seen();
            for (int i : row.uploads_on) {
                ASSERT_LT(static_cast<std::size_t>(i), seen.size());
                EXPECT_EQ(seen[static_cast<std::size_t>(i)].after.size(), upload.size() + 3 * 84) << "connection " << i;
            }
        }
        if (row.upload) {
            EXPECT_EQ(fs::exists(dir / "UpFiles" / "sub" / "up.jpg"), row.upload_kept);
            if (row.upload_kept) {
                EXPECT_EQ(ReadBytes(dir / "UpFiles" / "sub" / "up.jpg"), upload);
            }
        }
        const std::string face = row.face;
        if (face == "none") {
            EXPECT_EQ(FilesIn(dir / "DownFiles" / "sub"), std::vector<std::string>{});
        } else {
            EXPECT_EQ(FilesIn(dir / "DownFiles" / "sub"), std::vector<std::string>{"face.jpg"});
            EXPECT_EQ(ReadBytes(dir / "DownFiles" / "sub" / "face.jpg"),
                      face == "earlier" ? earlier : Pattern(2500, 11));
        }
    }
}

namespace {

// The sanitizers watch stack memory (and may keep frames elsewhere): no scan under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kStackScannable = false;
#else
constexpr bool kStackScannable = true;
#endif

// Commits stack below the caller (Windows does so page by page), wiping what was there.
[[gnu::noinline]] void ClearStackBelow() {
    volatile unsigned char area[64 * 1024];
    for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

// True when the stack below the caller holds `needle`: what the frames of a call that has
// just returned left behind.
[[gnu::noinline]] bool StackBelowHolds(const std::string& needle) {
    volatile unsigned char here = 0;
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(&here);
    const volatile unsigned char* p = reinterpret_cast<const volatile unsigned char*>(top - 48 * 1024);
    const std::size_t span = 48 * 1024 - needle.size();
    for (std::size_t i = 0; i < span; ++i) {
        std::size_t k = 0;
        while (k < needle.size() && p[i + k] == static_cast<unsigned char>(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

}  // namespace

// What a forged answer or a later look at the stack could get out of a transaction.
TEST_F(FlowTest, NothingForgedIsTakenAndNothingSecretStays) {
    const char kPassword[] = "Pq7Zx3Lm9Wt2Ks8R";
    struct Row {
        const char* name;
        std::vector<Act> acts;
        int rc;
        const char* trcd;
        bool stack_check;
        // clang-format off
    } rows[] = {
        {"a static-key answer to a session-key 1010 (Return 0000, a balance of its choosing) is a failed check",
         {Act::StaticAnswer}, -3, "4400", false},
        {"\"4400\" under the static key is still the service's word: sign-on and one repetition",
         {Act::Answer4400, Act::Normal, Act::Normal}, 0, "1010", false},
        {"once ReqTran returned, no password, plain body or key copy is left on the stack", {Act::Normal}, 0,
         "1010", true},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        Service svc(row.acts);
        UseServer(svc.port());
        SignOnAs(svc);
        STR8583 rec = Request("1010");
        std::memcpy(rec.Pwd, kPassword, 16);
        ClearStackBelow();
        const int rc = quenda::ReqTran(&rec, 0);
        const bool password_left = kStackScannable && StackBelowHolds(kPassword);
        const bool key_left = kStackScannable && StackBelowHolds(svc.issued_key);
        EXPECT_EQ(rc, row.rc);
        EXPECT_EQ(QSTR(rec.TrCd), row.trcd);
        EXPECT_NE(rec.Balance, 999999u) << "the forged balance reached the caller";
        if (row.stack_check) {
            EXPECT_FALSE(password_left);
            EXPECT_FALSE(key_left);
        }
    }
}
