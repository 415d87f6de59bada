// A transaction runs at most once at the data service, whatever goes wrong on the way, and
// every call ends within its time-out: the terminal repeats a request by itself only when
// the service could not have run it (its answer "4400", or an answer under a key the
// terminal no longer holds, as a service that holds one key per terminal gives a request
// under a key another sign-on replaced), or when no byte of it left.
#include <chrono>
#include <functional>
#include <memory>

#include "faults.h"
#include "flow_fixture.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

using namespace qtest;

namespace {

// Requests the service ran: opened with the code, and not answered "4400" (the service's word
// that it did not run it).
int Executions(Service& svc, const std::vector<Act>& acts, const std::string& code) {
    int n = 0;
    const auto seen = svc.seen();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Act act = i < acts.size() ? acts[i] : Act::Normal;
        if (seen[i].opened && std::string(seen[i].rec.TrCd, strnlen(seen[i].rec.TrCd, 4)) == code &&
            act != Act::Answer4400)
            ++n;
    }
    return n;
}

}  // namespace

TEST_F(FlowTest, EveryPathRunsTheTransactionAtMostOnce) {
    const Bytes upload = Pattern(2500, 7);
    const Bytes newer = Pattern(1800, 5);
    const Bytes secret = Pattern(300, 9);
    for (const Fault& fault : Faults()) {
        if (!fault.once) continue;
        const Once& row = *fault.once;
        SCOPED_TRACE(fault.name);
#if defined(_WIN32)
        if (row.setup == Setup::upload_link || row.setup == Setup::upload_fifo) continue;  // POSIX file kinds
#endif
        Reset();
        const fs::path up = dir / "UpFiles" / "sub" / "up.jpg";
        fs::remove_all(dir / "UpFiles" / "sub");
        fs::create_directories(dir / "UpFiles" / "sub");
        fs::remove_all(dir / "DownFiles" / "sub");
        if (row.setup != Setup::no_down_folder) fs::create_directories(dir / "DownFiles" / "sub");
        const fs::path outside = dir / "secret.bin";
        WriteBytes(outside, secret);
        if (row.setup == Setup::upload || row.setup == Setup::upload_replaced) WriteBytes(up, upload);
#if !defined(_WIN32)
        if (row.setup == Setup::upload_link) fs::create_symlink(outside, up);
        if (row.setup == Setup::upload_fifo) {
            ASSERT_EQ(::mkfifo(up.string().c_str(), 0600), 0);
        }
#endif
        Service svc(fault.acts);
        if (row.setup == Setup::refused_name) svc.photo_name = "sub\\CON.jpg";
        if (row.setup == Setup::upload_replaced)
            svc.before_answer = [&](int) { WriteBytes(up, newer); };  // in place, as an editor saves it
        UseServer(svc.port());
        if (fault.signed_on) SignOnAs(svc);
        STR8583 rec = Request(row.code);
        if (row.setup != Setup::none && row.setup != Setup::no_down_folder && row.setup != Setup::refused_name) {
            rec.PhotoYesNo = '1';
            std::snprintf(rec.PhotoFile, sizeof rec.PhotoFile, "sub\\up.jpg");
        }

        const auto start = std::chrono::steady_clock::now();
        const int rc = quenda::ReqTran(&rec, fault.timeout_s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int timeout = fault.timeout_s == 0 ? 20 : fault.timeout_s;
        EXPECT_LT(seconds, timeout + 2.0) << "the call outlived its time-out";

        EXPECT_EQ(rc, row.rc);
        EXPECT_EQ(QSTR(rec.TrCd), row.trcd);
        if (row.ret != nullptr) {
            EXPECT_EQ(QSTR(rec.Return), row.ret);
        }
        plat::sleep_ms(200);  // a repetition would have connected by now
        EXPECT_EQ(svc.connections(), row.connections);
        EXPECT_EQ(Executions(svc, fault.acts, row.code), row.executions);
        EXPECT_NE(rec.Balance, 999999u) << "another code's answer reached the record";

        if (row.rc == -4) {
            EXPECT_EQ(rec.PhotoYesNo, '1') << "the record holds the answer as the service sent it";
            if (fs::exists(dir / "DownFiles" / "sub")) {
                EXPECT_EQ(FilesIn(dir / "DownFiles" / "sub"), std::vector<std::string>{});
            }
        }
        if (row.setup == Setup::upload) {
            EXPECT_EQ(ReadBytes(up), upload) << "an upload stays unless the whole exchange succeeded";
        }
        if (row.setup == Setup::upload_replaced) {
            EXPECT_EQ(ReadBytes(up), newer) << "the newer photo was deleted";
        }
        EXPECT_EQ(ReadBytes(outside), secret);
        if (row.setup == Setup::upload_link) {
            for (const Seen& s : svc.seen()) EXPECT_TRUE(s.after.empty()) << "the link's target went out";
        }
        if (row.ret != nullptr && std::string(row.ret) == "-144") {
            EXPECT_EQ(rec.BagType, '0');
            EXPECT_EQ(rec.SCardNo, 123456u) << "the request as the caller passed it, marked";
        }
    }
}

// Anyone who can put bytes on the link can answer under KeyType '1' with a key check value of
// their choosing after the service ran the request: the terminal cannot tell that from a key
// another sign-on replaced, so the request is sent once more and runs a second time. Never a
// third: the defence is the service refusing what it already ran for that terminal and
// journal number (zennor-standin --refuse-repeats), and a trusted link.
TEST_F(FlowTest, AFrameUnderAnotherKeyAfterTheServiceRanItForcesOneRepetitionOnly) {
    const struct {
        const char* name;
        std::vector<Act> acts;
        const char* trcd;
        const char* ret;
        // clang-format off
    } rows[] = {
        {"once", {Act::WrongKey, Act::Normal, Act::Normal}, "1010", "0000"},
        {"on the repetition too", {Act::WrongKey, Act::Normal, Act::WrongKey}, "4400", "-144"},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        Service svc(row.acts);
        UseServer(svc.port());
        SignOnAs(svc);
        STR8583 rec = Request("1010");
        EXPECT_EQ(quenda::ReqTran(&rec, 0), 0);
        EXPECT_EQ(QSTR(rec.TrCd), row.trcd);
        EXPECT_EQ(QSTR(rec.Return), row.ret);
        plat::sleep_ms(200);  // a third attempt would have connected by now
        EXPECT_EQ(svc.connections(), 3);
        EXPECT_EQ(Executions(svc, row.acts, "1010"), 2);
    }
}

// Two threads of one process: B's sign-on replaces the key while A's request is on its way,
// so the service cannot open A's request and answers "4400" under the key B's sign-on got,
// which the process holds by then. Each ends with 0 after one repetition, and the service
// ran each request once.
TEST_F(FlowTest, TwoThreadsOfOneProcessEachEndAfterAtMostOneRepetition) {
    // 0: A's 1010, held until B is done; 1: B's 1110, answered "4400"; 2: B's sign-on (key
    // K2); 3: B's repetition; then A's request is opened under K2 and cannot be: 4: A's
    // sign-on (K3); 5: A's repetition.
    const std::vector<Act> acts = {Act::Normal, Act::Answer4400, Act::Normal, Act::Normal, Act::Normal, Act::Normal};
    Service svc(acts);
    svc.next_keys = {"K2k2K2k2K2k2K2k2", "K3k3K3k3K3k3K3k3"};
    UseServer(svc.port());
    SignOnAs(svc);
    int b_rc = 99;
    STR8583 b = Request("1110");
    b.TranAmt = 2;
    svc.before_open = [&](int index) {
        if (index != 0) return;
        std::thread([&] { b_rc = quenda::ReqTran(&b, 0); }).join();
    };
    STR8583 a = Request("1010");
    a.TranAmt = 1;
    const int a_rc = quenda::ReqTran(&a, 0);

    EXPECT_EQ(a_rc, 0);
    EXPECT_EQ(QSTR(a.TrCd), "1010");
    EXPECT_EQ(QSTR(a.Return), "0000");
    EXPECT_EQ(a.TranAmt, 1u);
    EXPECT_EQ(b_rc, 0);
    EXPECT_EQ(QSTR(b.TrCd), "1110");
    EXPECT_EQ(QSTR(b.Return), "0000");
    EXPECT_EQ(b.TranAmt, 2u);
    plat::sleep_ms(200);
    ASSERT_EQ(svc.connections(), 6);
    const auto seen = svc.seen();
    EXPECT_FALSE(seen[0].opened) << "A's request under the replaced key";
    EXPECT_EQ(QSTR(seen[4].rec.TrCd), "3700");
    EXPECT_EQ(Executions(svc, acts, "1010"), 1);
    EXPECT_EQ(Executions(svc, acts, "1110"), 1);
    EXPECT_STREQ(quenda::SessionKey().c_str(), "K3k3K3k3K3k3K3k3");
}
