// A transaction runs at most once at the data service, whatever goes wrong on the way, and
// every call ends within its time-out: the terminal repeats a request by itself only when
// the service could not have run it (its answer "4400", or an answer under a key the
// terminal no longer holds, as a service that holds one key per terminal gives a request
// under a key another sign-on replaced), or when no byte of it left.
#include <chrono>
#include <functional>
#include <memory>

#include "flow_fixture.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

using namespace qtest;

namespace {

// What stands in UpFiles or DownFiles before the call.
enum class Setup {
    none,
    upload,           // UpFiles\sub\up.jpg, a plain file
    upload_missing,   // the record names sub\up.jpg, which is not there
    upload_link,      // sub\up.jpg is a link to a file outside UpFiles
    upload_fifo,      // sub\up.jpg is a FIFO
    upload_replaced,  // sub\up.jpg is replaced by a newer photo while the exchange runs
    no_down_folder,   // DownFiles\sub is missing
    refused_name,     // the answer names a device as its photo
};

struct Row {
    const char* name;
    bool signed_on;
    std::vector<Act> acts;
    const char* code;
    Setup setup;
    int timeout_s;
    int rc;
    const char* trcd;  // the record's TrCd afterwards
    const char* ret;   // its Return; null: not checked
    int connections;
    int executions;  // of the request's code, at the service
};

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
    // clang-format off
    const Row rows[] = {
        // Answered "0000": the service ran it; a failed download is -4 and nothing more.
        {"answered, then the photo stream is cut", true, {Act::CutPhoto}, "1183", Setup::none, 0, -4, "1183", "0000", 1, 1},
        {"answered, then a block fails its checksum", true, {Act::BadPhoto}, "1183", Setup::none, 0, -4, "1183", "0000", 1, 1},
        {"answered, then DownFiles is missing", true, {Act::PhotoDownload}, "1183", Setup::no_down_folder, 0, -4, "1183",
         "0000", 1, 1},
        {"answered, then the photo's name is refused", true, {Act::PhotoDownload}, "1183", Setup::refused_name, 0, -4,
         "1183", "0000", 1, 1},
        {"answered, then a photo longer than the bound", true, {Act::PhotoTooLong}, "1183", Setup::none, 0, -4, "1183",
         "0000", 1, 1},
        {"answered with an upload, then the download fails: the photo stays", true, {Act::BadPhoto}, "1710",
         Setup::upload, 0, -4, "1710", "0000", 1, 1},
        // The request reached the service, whose answer cannot be taken: outcome unknown.
        {"an answer for another code is not this request's", true, {Act::OtherCode}, "1010", Setup::none, 0, -3, "4400",
         nullptr, 1, 1},
        {"a broken answer", true, {Act::CloseEarly}, "1010", Setup::none, 0, -3, "4400", nullptr, 1, 1},
        {"an answer dripping a byte at a time ends at the time-out", true, {Act::Drip}, "1010", Setup::none, 1, -3,
         "4400", nullptr, 1, 1},
        // Nothing left the machine: nothing ran.
        {"the photo to upload is missing: nothing is sent", true, {}, "1810", Setup::upload_missing, 0, -2, "4400",
         nullptr, 0, 0},
        {"the photo to upload is a link: nothing is sent", true, {}, "1810", Setup::upload_link, 0, -2, "4400", nullptr,
         0, 0},
        {"the photo to upload is a FIFO: nothing is sent, nothing hangs", true, {}, "1810", Setup::upload_fifo, 0, -2,
         "4400", nullptr, 0, 0},
        // The first sign-on is part of the call.
        {"a silent sign-on ends at the caller's time-out", false, {Act::Stall}, "1010", Setup::none, 1, -3, "1010", "",
         1, 0},
        {"a sign-on answered 0000 without a session key is refused; nothing goes out under it", false,
         {Act::EmptyKey}, "1010", Setup::none, 0, -1, "1010", "-145", 1, 0},
        // The service's word that it did not run it: one sign-on, one repetition.
        {"an answer 4400: a sign-on and one repetition", true, {Act::Answer4400, Act::Normal, Act::Normal}, "1010",
         Setup::none, 0, 0, "1010", "0000", 3, 1},
        // Another process of the terminal signed on: the service cannot open the request.
        {"a key replaced by another sign-on: 4400 under the new key, a sign-on and one repetition", true,
         {Act::Displaced, Act::Normal, Act::Normal}, "1010", Setup::none, 0, 0, "1010", "0000", 3, 1},
        {"replaced again before the repetition: the marks, and it did not run", true,
         {Act::Displaced, Act::Normal, Act::Displaced}, "1010", Setup::none, 0, 0, "4400", "-144", 3, 0},
        {"replaced at the first transaction of the process: the marks, not repeated", false,
         {Act::Normal, Act::Displaced}, "1010", Setup::none, 0, 0, "4400", "-144", 2, 0},
        // After whole success, the photo is deleted only when it is still the one sent.
        {"a newer photo written under the name during the exchange stays", true, {Act::Normal}, "1810",
         Setup::upload_replaced, 0, 0, "1810", "0000", 1, 1},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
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
        Service svc(row.acts);
        if (row.setup == Setup::refused_name) svc.photo_name = "sub\\CON.jpg";
        if (row.setup == Setup::upload_replaced)
            svc.before_answer = [&](int) { WriteBytes(up, newer); };  // in place, as an editor saves it
        UseServer(svc.port());
        if (row.signed_on) SignOnAs(svc);
        STR8583 rec = Request(row.code);
        if (row.setup != Setup::none && row.setup != Setup::no_down_folder && row.setup != Setup::refused_name) {
            rec.PhotoYesNo = '1';
            std::snprintf(rec.PhotoFile, sizeof rec.PhotoFile, "sub\\up.jpg");
        }

        const auto start = std::chrono::steady_clock::now();
        const int rc = quenda::ReqTran(&rec, row.timeout_s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int timeout = row.timeout_s == 0 ? 20 : row.timeout_s;
        EXPECT_LT(seconds, timeout + 2.0) << "the call outlived its time-out";

        EXPECT_EQ(rc, row.rc);
        EXPECT_EQ(QSTR(rec.TrCd), row.trcd);
        if (row.ret != nullptr) {
            EXPECT_EQ(QSTR(rec.Return), row.ret);
        }
        plat::sleep_ms(200);  // a repetition would have connected by now
        EXPECT_EQ(svc.connections(), row.connections);
        EXPECT_EQ(Executions(svc, row.acts, row.code), row.executions);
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
