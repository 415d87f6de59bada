// Quenda against zennor-standin: the road of a transaction, the choice of keys, and every
// row of the result table, reached through the stand-in's fault switches.
#include <chrono>
#include <cstring>

#include "reason_words.h"
#include "tests/integration/quenda_system.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

using Codes = std::vector<std::string>;

TEST_F(QuendaSystem, FirstTransactionSignsOnThenRunsUnderTheSessionKey) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    service.control("set clock=20240229235958\nset settle-date=20240229\n");
    STR8583 rec = record("1010", 250);
    ASSERT_EQ(q.ReqTran(&rec, 0), 0);
    EXPECT_EQ(std::string(rec.TrCd), "1010");
    EXPECT_EQ(std::string(rec.Return), "0000");
    EXPECT_EQ(rec.TranAmt, 250u);  // echoed by the service

    std::vector<LogLine> ex = settled_exchanges(2);
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0]["trcd"], "3700");
    EXPECT_EQ(ex[0]["keytype"], "0");
    EXPECT_EQ(ex[0]["key"], "static");
    EXPECT_EQ(ex[0]["req.CompCode"], kCompId);  // from Zennor.ini
    EXPECT_EQ(ex[0]["req.IP"], kTerminalIp);
    EXPECT_EQ(ex[1]["trcd"], "1010");
    EXPECT_EQ(ex[1]["keytype"], "1");
    EXPECT_EQ(ex[1]["key"], "session");
    EXPECT_EQ(req_log().size(), 2u) << "one entry for the sign-on, one for the transaction";
    EXPECT_EQ(clock_requests(), Codes{"20240229235958"});

    // Signed on now: the next transaction is one exchange.
    rec = record("1010", 7);
    ASSERT_EQ(q.ReqTran(&rec, 0), 0);
    EXPECT_EQ(codes_seen(3, 2), Codes{"1010"});
    EXPECT_EQ(req_log().size(), 3u);
}

TEST_F(QuendaSystem, FourCodesStayUnderTheStaticKeyWhenSignedOn) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    STR8583 rec = record("1010");
    ASSERT_EQ(q.ReqTran(&rec, 0), 0);
    std::size_t seen = 2;
    // The caller's own "3700" comes last: the service then holds the key it issued, which this
    // process does not take, so the next session-key request would meet "4400".
    for (const char* code : {"4100", "4200", "1110", "2110", "3700"}) {
        SCOPED_TRACE(code);
        rec = record(code);
        ASSERT_EQ(q.ReqTran(&rec, 0), 0);
        std::vector<LogLine> ex = settled_exchanges(seen + 1);
        ASSERT_EQ(ex.size(), seen + 1);
        const bool static_code =
            std::strcmp(code, "4100") == 0 || std::strcmp(code, "4200") == 0 || std::strcmp(code, "3700") == 0;
        EXPECT_EQ(ex[seen]["trcd"], code);
        EXPECT_EQ(ex[seen]["keytype"], static_code ? "0" : "1");
        EXPECT_EQ(ex[seen]["key"], static_code ? "static" : "session");
        seen = ex.size();
    }
    // "4400" too; the service echoes it, which reads as keys out of step: one re-sign-on,
    // one repetition, and the marks of the table.
    rec = record("4400");
    EXPECT_EQ(q.ReqTran(&rec, 0), 0);
    EXPECT_EQ(std::string(rec.TrCd), "4400");
    std::vector<LogLine> ex = settled_exchanges(seen + 3);
    ASSERT_EQ(ex.size(), seen + 3);
    for (std::size_t i = seen; i < ex.size(); ++i) EXPECT_EQ(ex[i]["keytype"], "0") << ex[i]["trcd"];
}

struct Row {
    const char* name;
    const char* control;
    const char* trcd;
    int timeout_s;
    int result;
    const char* want_trcd;               /* the record's TrCd afterwards (first four characters) */
    const char* want_return;             /* null: not checked */
    Codes sequence;                      /* the codes that reached the service */
    std::vector<std::string> words = {}; /* each must stand in the failure's reason */
};

// A failed call's reason carries its words and names the Zennor.ini in force, and the call
// left its line in ReqErr.log; so does a call answered "4400" to its last attempt (result 0,
// not run).
void ExpectReason(const std::vector<ReqLogEntry>& failures, const QuendaApi& q, const Row& row) {
    if (row.result == 0 && std::strcmp(row.want_trcd, "4400") != 0) {
        EXPECT_EQ(q.reason(), "") << "a call that succeeded leaves no reason";
        return;
    }
    const std::string reason = q.reason();
    for (const std::string& word : row.words)
        EXPECT_NE(reason.find(word), std::string::npos) << "'" << word << "' not in: " << reason;
    EXPECT_NE(reason.find(kWordIniRead), std::string::npos) << reason;
    const std::string line = std::string(row.trcd) + " " + kWordCallFailed + " " + std::to_string(row.result);
    bool logged = false;
    for (const ReqLogEntry& e : failures)
        logged = logged || (e.text.find(line) != std::string::npos && e.text.find(reason) != std::string::npos);
    EXPECT_TRUE(logged) << "no ReqErr.log line for: " << reason;
}

TEST_F(QuendaSystem, EveryResultOfASignedOnTerminal) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    std::vector<unsigned char> photo = pattern_bytes(2500);
    write_bytes(service.photos() / "p.jpg", photo);
    const Codes again{"1010", "3700", "1010"};
    const Codes once{"1010"};
    const Codes once_dl{"4501"};
    // clang-format off
    const Row rows[] = {
        // The service's word that it did not run the request: one sign-on, one repetition.
        {"4400 once: repeated", "answer-4400 count=1 codes=1010", "1010", 0, 0, "1010", "0000", again},
        {"4400 twice", "answer-4400 count=2 codes=1010", "1010", 0, 0, "4400", "4400", again, {kWordKeyLostLast}},
        {"4400, then the sign-on refused", "answer-4400 count=1 codes=1010\nrefuse-signon count=1 return=1001", "1010", 0,
         -3, "4400", "1001", {"1010", "3700"}, {kWordResignOn, "Return 1001"}},
        // Run, then answered under a key nobody holds (what anyone on the link can send): the
        // terminal cannot tell that from a key another sign-on replaced, signs on and repeats,
        // and the service runs it again (--refuse-repeats stops that: RefusingRepeats...).
        {"wrong key: sign-on, one repetition", "wrong-key count=1 codes=1010", "1010", 0, 0, "1010", "0000", again},
        {"wrong key twice: the marks", "wrong-key count=2 codes=1010", "1010", 0, 0, "4400", "-144", again},
        {"wrong key, then the sign-on refused", "wrong-key count=1 codes=1010\nrefuse-signon count=1 return=1001",
         "1010", 0, -3, "4400", "1001", {"1010", "3700"}, {kWordResignOn, kWordSessionKey, "Return 1001"}},
        // The request reached the service: its outcome is unknown, and it is not sent again.
        {"an answer for another code", "other-code count=1 codes=1010", "1010", 0, -3, "4400", nullptr, once, {kWordOtherCode, "1110"}},
        {"body checksum", "bad-body-crc count=1 codes=1010", "1010", 0, -3, "4400", nullptr, once, {kWordBodySum}},
        {"header checksum", "bad-header-crc count=1 codes=1010", "1010", 0, -3, "4400", nullptr, once, {kWordHeadSum}},
        {"DataLen negative", "bad-datalen value=-16 count=1 codes=1010", "1010", 0, -3, "4400", nullptr, once, {kWordDataLen, "-16"}},
        {"DataLen not a multiple of 16", "bad-datalen value=17 count=1 codes=1010", "1010", 0, -3, "4400", nullptr, once, {kWordDataLen, " 17 "}},
        {"DataLen past the buffer", "bad-datalen value=4112 count=1 codes=1010", "1010", 0, -3, "4400", nullptr, once, {kWordDataLen, "4112"}},
        {"closed before answering", "close count=1 codes=1010", "1010", 0, -3, "4400", nullptr, once, {kWordPeerClosed, " 0 "}},
        {"closed after the header", "close after=52 count=1 codes=1010", "1010", 0, -3, "4400", nullptr, once, {kWordPeerClosed, " 52 "}},
        {"silent past the time-out", "stall ms=4000 count=1 codes=1010", "1010", 1, -3, "4400", nullptr, once, {kWordTimedOut}},
        {"dripping past the time-out", "drip ms=200 count=1 codes=1010", "1010", 1, -3, "4400", nullptr, once, {kWordTimedOut}},
        // Nothing left the machine.
        {"photo to upload missing: nothing sent", "", "1810", 0, -2, "4400", nullptr, {}, {kWordUploadOpen, "missing.jpg"}},
        // Answered "0000", so run: the failed download is reported, never repeated.
        {"photo block corrupt", "photo-corrupt count=1 codes=4501", "4501", 0, -4, "4501", "0000", once_dl, {kWordDownload, "p.jpg", kWordBlockSum}},
        {"photo cut short", "photo-short count=1 codes=4501", "4501", 0, -4, "4501", "0000", once_dl, {kWordDownload, kWordPeerClosed}},
        {"photo block count 0", "photo-bad-count value=0 count=1 codes=4501", "4501", 0, -4, "4501", "0000", once_dl, {kWordDownload, " 0 "}},
        {"photo block count 1025", "photo-bad-count value=1025 count=1 codes=4501", "4501", 0, -4, "4501", "0000", once_dl, {kWordDownload, " 1025 "}},
        {"photo block count negative", "photo-bad-count value=-1 count=1 codes=4501", "4501", 0, -4, "4501", "0000", once_dl, {kWordDownload, " -1 "}},
    };
    // clang-format on
    STR8583 rec = record("1010");
    ASSERT_EQ(q.ReqTran(&rec, 0), 0);  // signed on from here
    std::size_t seen = settled_exchanges(2).size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.control(std::string(row.control) + "\n");
        rec = record(row.trcd, 77);
        if (std::strcmp(row.trcd, "1810") == 0) {
            rec.PhotoYesNo = '1';
            std::strcpy(rec.PhotoFile, "missing.jpg");
        }
        if (std::strcmp(row.trcd, "4501") == 0) std::strcpy(rec.PhotoFile, "p.jpg");
        EXPECT_EQ(q.ReqTran(&rec, row.timeout_s), row.result);
        EXPECT_EQ(std::string(rec.TrCd, 4), row.want_trcd);
        if (row.want_return != nullptr) {
            EXPECT_EQ(std::string(rec.Return), row.want_return);
        }
        if (row.want_return != nullptr && std::strcmp(row.want_return, "-144") == 0) {
            EXPECT_EQ(rec.BagType, '0');
            EXPECT_EQ(rec.TranAmt, 77u) << "the request as sent";
        }
        if (row.result == -4) {
            EXPECT_TRUE(fs::is_empty(down())) << "no partial photo stays behind";
        }
        if (row.result == 0 && std::strcmp(row.trcd, "4501") == 0) {
            EXPECT_EQ(read_bytes(down() / "p.jpg"), photo);
            fs::remove(down() / "p.jpg");
        }
        ExpectReason(failure_log(), q, row);
        // A failure met on the connection names the service's address and port.
        if ((row.result == -3 || row.result == -4) && !row.sequence.empty() && row.sequence.back() != "3700") {
            EXPECT_NE(q.reason().find("127.0.0.1:" + std::to_string(service.port())), std::string::npos) << q.reason();
        }
        const Codes got = codes_seen(seen + row.sequence.size(), seen);
        EXPECT_EQ(got, row.sequence);
        seen += got.size();
        service.control("\n");  // the rest of a fault's count must not reach the next row
    }
}

TEST_F(QuendaSystem, EveryResultBeforeTheFirstSignOn) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    // Failed sign-ons install nothing, so each row starts from a terminal not signed on.
    // clang-format off
    const Row rows[] = {
        {"sign-on refused", "refuse-signon count=1 return=1001", "1010", 0, -1, "1010", "1001", {"3700"}, {kWordRefused, "Return 1001"}},
        {"sign-on answer broken", "bad-header-crc count=1 codes=3700", "1010", 0, -3, "1010", "", {"3700"}, {kWordSignOnFailed, kWordHeadSum}},
        {"sign-on answer under a wrong key", "wrong-key count=1 codes=3700", "1010", 0, -3, "1010", "", {"3700"}, {kWordSignOnFailed}},
        // TrCd "4400" with Return "0000" is no sign-on: no empty key gets installed (the next
        // row still starts with a sign-on).
        {"sign-on answered 4400", "answer-4400 count=1 codes=3700 return=0000", "1010", 0, -1, "1010", "0000", {"3700"}, {"4400"}},
        // "0000" without a session key is no sign-on: nothing goes out under an empty key.
        {"sign-on answered without a key", "empty-key count=1", "1010", 0, -1, "1010", "-145", {"3700"}, {kWordNoKey}},
        {"transaction fails: not repeated", "bad-body-crc count=1 codes=1010", "1010", 0, -3, "4400", nullptr, {"3700", "1010"}, {kWordBodySum}},
    };
    // clang-format on
    std::size_t seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.control(std::string(row.control) + "\n");
        STR8583 rec = record(row.trcd, 5);
        EXPECT_EQ(q.ReqTran(&rec, 0), row.result);
        EXPECT_EQ(std::string(rec.TrCd, 4), row.want_trcd);
        if (row.want_return != nullptr) {
            EXPECT_EQ(std::string(rec.Return), row.want_return);
        }
        ExpectReason(failure_log(), q, row);
        // A failure met on the connection names the service's address and port.
        if ((row.result == -3 || row.result == -4) && !row.sequence.empty() && row.sequence.back() != "3700") {
            EXPECT_NE(q.reason().find("127.0.0.1:" + std::to_string(service.port())), std::string::npos) << q.reason();
        }
        const Codes got = codes_seen(seen + row.sequence.size(), seen);
        EXPECT_EQ(got, row.sequence);
        seen += got.size();
    }
    // Logged: the exchanges that completed (the refused sign-on, the one without a key and
    // the last row's sign-on); the clock was set by the one sign-on that succeeded.
    EXPECT_EQ(req_log().size(), 3u);
    EXPECT_EQ(clock_requests().size(), 1u);
}

// The defence against a request sent twice is the service's: one that refuses a journal
// number it already ran for the terminal answers the repetition an attacker's frame forced
// with a refusal of its own, and runs the debit once.
TEST_F(QuendaSystem, RefusingRepeatsStopsTheSecondRunAForgedFrameForces) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot({"--refuse-repeats"}));
    int journal = 0;
    ASSERT_EQ(q.GetCurJournal(&journal), 0);  // signs on
    service.control("wrong-key count=1 codes=1010\n");
    STR8583 rec = record("1010", 2500);
    rec.NewFromJournal = static_cast<std::uint32_t>(journal);
    EXPECT_EQ(q.ReqTran(&rec, 0), 0);
    EXPECT_EQ(std::string(rec.TrCd), "1010");
    EXPECT_EQ(std::string(rec.Return), "1003") << "the service's word that it ran this one already";
    std::vector<LogLine> ex = settled_exchanges(4);
    ASSERT_EQ(ex.size(), 4u);
    EXPECT_EQ(ex[1]["fault"], "wrong-key");
    EXPECT_EQ(ex[1]["answer"], "1010/0000");
    EXPECT_EQ(ex[2]["trcd"], "3700");
    EXPECT_EQ(ex[3]["refused-repeat-of"], ex[1]["exchange"]);
    EXPECT_EQ(ex[3]["answer"], "1010/1003");
}

// Once answer bytes flow, the caller's time-out still ends a silent service: the call's one
// deadline covers the sign-on, the request and the whole answer.
TEST_F(QuendaSystem, StallMidAnswerEndsAtTheCallersTimeOut) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    service.control("stall ms=20000 after=52 count=1 codes=4501\n");
    write_bytes(service.photos() / "p.jpg", pattern_bytes(100));
    STR8583 rec = record("4501");
    std::strcpy(rec.PhotoFile, "p.jpg");
    EXPECT_EQ(q.ReqTran(&rec, 2), -3);
    EXPECT_EQ(std::string(rec.TrCd, 4), "4400");
    EXPECT_TRUE(fs::is_empty(down()));
    EXPECT_EQ(req_log().size(), 1u) << "the sign-on only";
}

// A download that drips holds the call only for the caller's time-out and the allowance its
// announced size gives (1 s per 8192 bytes): the answer was run, so the result is -4 and the
// service ran the request once.
TEST_F(QuendaSystem, ADrippingPhotoEndsAtTheDeadlineItsSizeAllows) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    STR8583 rec = record("1010");
    ASSERT_EQ(q.ReqTran(&rec, 0), 0);  // signed on
    const std::size_t seen = settled_exchanges(2).size();
    write_bytes(service.photos() / "p.jpg", pattern_bytes(3000));  // 3 blocks, about a minute at 20 ms a byte
    service.control("photo-drip ms=20 count=1 codes=4501\n");
    rec = record("4501");
    std::strcpy(rec.PhotoFile, "p.jpg");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(q.ReqTran(&rec, 1), -4);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(s, 15.0) << "1 s and 3000 bytes' allowance, with room for a slow machine";
    EXPECT_EQ(std::string(rec.TrCd, 4), "4501");
    EXPECT_EQ(std::string(rec.Return), "0000");
    EXPECT_TRUE(fs::is_empty(down())) << "no partial photo stays behind";
    const std::string reason = q.reason();
    EXPECT_NE(reason.find(kWordDownload), std::string::npos) << reason;
    EXPECT_NE(reason.find(kWordDeadline), std::string::npos) << reason;
    EXPECT_EQ(codes_seen(seen + 1, seen), Codes{"4501"});
}

TEST_F(QuendaSystem, NoConnectionWhenSignedOnFailsWithTheRecordUntouched) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    STR8583 rec = record("1010");
    ASSERT_EQ(q.ReqTran(&rec, 0), 0);
    service.stop();
    rec = record("1010", 99);
    const STR8583 before = rec;
    EXPECT_EQ(q.ReqTran(&rec, 0), -1);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
}

// Without Zennor.ini the defaults hold, and every failure says so, naming the file.
TEST_F(QuendaSystem, AMissingZennorIniIsNamedInEveryFailure) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot({}, false));
    STR8583 rec = record("1010");
    const int rc = q.ReqTran(&rec, 1);
    EXPECT_NE(rc, 0) << "something answers on the default port 33333";
    const std::string reason = q.reason();
    EXPECT_NE(reason.find(kWordIniMissing), std::string::npos) << reason;
    EXPECT_NE(reason.find("Zennor.ini"), std::string::npos) << reason;
    EXPECT_NE(reason.find("127.0.0.1:33333"), std::string::npos) << reason;
}

TEST_F(QuendaSystem, NoConnectionBeforeTheFirstSignOn) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    service.stop();
    STR8583 rec = record("1010", 99);
    EXPECT_EQ(q.ReqTran(&rec, 0), -1);
    EXPECT_EQ(std::string(rec.Return), "");  // no sign-on answer came
    int journal = 123;
    EXPECT_EQ(q.GetCurJournal(&journal), -1);
    EXPECT_EQ(journal, 0);
    EXPECT_TRUE(req_log().empty());
}

TEST_F(QuendaSystem, ReqtranRunsATransactionAndTheOtherCalls) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    service.control("set journal=500\nset journal-step=0\nset settle-date=20250101\n");
    std::string out;
    ASSERT_EQ(run_program("reqtran", {"TrCd=1010", "TranAmt=250", "Oper=0007"}, &out), 0) << out;
    EXPECT_NE(out.find("ReqTran result 0"), std::string::npos) << out;
    EXPECT_NE(out.find("TranAmt=250"), std::string::npos) << out;
    EXPECT_NE(out.find("Return=0000"), std::string::npos) << out;
    ASSERT_EQ(run_program("reqtran", {"--journal", "--journal", "--workdate"}, &out), 0) << out;
    EXPECT_NE(out.find("journal 501\n"), std::string::npos) << out;  // the child started, signed on
    EXPECT_NE(out.find("journal 502\n"), std::string::npos) << out;
    EXPECT_NE(out.find("workdate 20250101"), std::string::npos) << out;
    ASSERT_EQ(run_program("reqtran", {"TrCd=1010", "TranAmt=4294967296"}, &out), 2);
    EXPECT_EQ(codes_seen(3), (Codes{"3700", "1010", "3700"}));
}

// reqtran's exit status tells the outcomes apart, and a failure prints the library's reason.
TEST_F(QuendaSystem, ReqtranExitStatusSaysWhatHappened) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot());
    write_bytes(service.photos() / "p.jpg", pattern_bytes(300));
    const struct {
        const char* name;
        const char* control;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says;
        // clang-format off
    } rows[] = {
        {"success", "", {"TrCd=1010"}, 0, {"Return=0000"}},
        {"answered, not 0000", "answer-4400 count=2 codes=1010", {"TrCd=1010"}, 1, {"TrCd=4400"}},
        {"usage", "", {"TrCd=10100"}, 2, {}},
        {"no library", "", {"--library", "NoSuchQuenda.dll", "TrCd=1010"}, 3, {}},
        {"photo to upload missing", "", {"TrCd=1810", "PhotoYesNo=1", "PhotoFile=gone.jpg"}, 5, {"reason: ", "gone.jpg"}},
        {"outcome unknown", "close count=1 codes=1010", {"TrCd=1010"}, 6, {"reason: "}},
        {"download failed", "photo-corrupt count=1 codes=4501", {"TrCd=4501", "PhotoFile=p.jpg"}, 7, {"reason: ", "p.jpg"}},
        {"the first failing call decides", "close count=1 codes=1010", {"TrCd=1010", "--then", "TrCd=9999"}, 6, {}},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        service.control(std::string(row.control) + "\n");
        std::string out;
        EXPECT_EQ(run_program("reqtran", row.args, &out), row.status) << out;
        for (const std::string& s : row.says) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
        service.control("\n");
    }
    // Nothing listening: -1, and --workdate says why it failed.
    service.stop();
    std::string out;
    EXPECT_EQ(run_program("reqtran", {"--workdate"}, &out), 4) << out;
    EXPECT_NE(out.find("reason: "), std::string::npos) << out;
    EXPECT_NE(out.find("127.0.0.1:"), std::string::npos) << out;
}

}  // namespace
