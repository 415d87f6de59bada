// The stand-in data service on loopback, spoken to by a bare client: what a terminal may
// rely on from it, and the faults it produces on demand.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/faults.h"
#include "tests/support/standin.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

STR8583 record(const char* trcd) {
    STR8583 r{};
    r.BagType = '0';
    std::memcpy(r.TrCd, trcd, 4);
    return r;
}

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }
    void start(const std::vector<std::string>& args) {
        std::string why;
        ASSERT_TRUE(service.start(dir.path(), args, &why)) << why;
    }
    // One exchange of a bare client; the answer taken apart under `key`.
    ParsedAnswer ask(const std::vector<unsigned char>& bytes, const std::string& key) {
        std::vector<unsigned char> raw;
        EXPECT_TRUE(exchange_bytes(service.port(), bytes, &raw));
        last_raw = raw;
        return parse_answer(raw, key);
    }
    TempDir dir{"zennor-test"};
    StandIn service;
    std::vector<unsigned char> last_raw;
};

TEST_F(StandInTest, SignOnIssuesAKeyThatOpensLaterRequests) {
    service.control("set journal=4321\nset settle-date=20240229\nset clock=20240229235958\n");
    STR8583 signon{};
    const std::string session = bare_sign_on(service.port(), &signon);
    ASSERT_EQ(session.size(), 16u);
    EXPECT_NE(session, static_key());
    EXPECT_EQ(std::string(signon.TrCd), "3700");
    EXPECT_EQ(std::string(signon.SettleDate), "20240229");
    EXPECT_EQ(std::string(signon.JDateTime), "20240229235958");
    EXPECT_EQ(signon.NewFromJournal, 4321u);
    EXPECT_EQ(std::string(signon.CompCode), "0001");  // echoed

    // A transaction under the issued key comes back echoed under the same key.
    STR8583 req = record("1010");
    req.TranAmt = 1234;
    std::memcpy(req.Pwd, "A1B2C3D4E5F60718", 16);
    std::memcpy(req.CompCode, "0007", 4);
    std::memcpy(req.Oper, "op1", 3);
    ParsedAnswer a = ask(request_frame(req, '1', session), session);
    ASSERT_TRUE(a.frame_ok);
    EXPECT_EQ(a.head.KeyType, '1');
    EXPECT_TRUE(a.key_ok);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(std::string(a.rec.TrCd), "1010");
    EXPECT_EQ(std::string(a.rec.Return), "0000");
    EXPECT_EQ(a.rec.TranAmt, 1234u);
    EXPECT_EQ(std::string(a.rec.CompCode), "0007");
    EXPECT_EQ(std::string(a.rec.Oper), "op1");
    EXPECT_EQ(a.frame_bytes, last_raw.size());  // nothing follows without a photo

    // Under a key it never issued: it cannot open it, so it does not run it: "4400" under the
    // terminal's session key, so the terminal signs on again.
    a = ask(request_frame(req, '1', "0123456789ABCDEF"), session);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(a.head.KeyType, '1');
    EXPECT_EQ(std::string(a.rec.TrCd), "4400");

    std::vector<LogLine> log = service.wait_exchanges(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["trcd"], "3700");
    EXPECT_EQ(log[0]["key"], "static");
    EXPECT_EQ(log[0]["terminal"], "127.0.0.1");
    EXPECT_EQ(log[1]["key"], "session");
    EXPECT_EQ(log[1]["answer"], "1010/0000");
    EXPECT_EQ(log[1]["req.CompCode"], "0007");  // what came over the wire, by member name
    EXPECT_EQ(log[1]["req.TranAmt"], "1234");
    EXPECT_EQ(log[2]["key"], "unknown");
    EXPECT_EQ(log[2]["answer"], "4400/4400");
    EXPECT_EQ(log[1]["req.Pwd"], "(hidden)");
    EXPECT_EQ(service.log_text().find(session), std::string::npos) << "keys stay out of the log";
    EXPECT_EQ(service.log_text().find("A1B2C3D4E5F60718"), std::string::npos);
}

// A terminal is known by the address it connects from, and the service holds the key of its
// latest sign-on: a request under a key that a later sign-on replaced cannot be opened, so it
// is not run, and is answered "4400" under the terminal's key (under the static key when
// told so); the lenient service opens every key it issued. Another terminal's sign-on
// replaces nothing.
TEST_F(StandInTest, EachTerminalHoldsTheKeyOfItsLatestSignOn) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool lenient;
        bool key_lost_static;
        // clang-format off
    } modes[] = {
        {"strict", {}, false, false},
        {"4400 under the static key", {"--key-lost-static"}, false, true},
        {"lenient", {"--lenient-keys"}, true, false},
    };
    // clang-format on
    int folder = 0;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        service.stop();
        std::string why;
        ASSERT_TRUE(service.start(dir / ("mode" + std::to_string(folder++)), m.args, &why)) << why;
        STR8583 req = record("1010");
        req.TranAmt = 11;
        const std::string k1 = bare_sign_on(service.port());  // 1
        const std::string k2 = bare_sign_on(service.port());  // 2: the same terminal again
        ASSERT_NE(k1, k2);
        ASSERT_TRUE(plat::faults::set_connect_source("127.0.0.2"));   // another terminal
        const std::string other = bare_sign_on(service.port());       // 3
        ParsedAnswer a = ask(request_frame(req, '1', other), other);  // 4
        plat::faults::set_connect_source(nullptr);
        EXPECT_EQ(std::string(a.rec.Return), "0000");

        // 5: under the replaced key
        const std::string reader = m.lenient ? k1 : m.key_lost_static ? static_key() : k2;
        a = ask(request_frame(req, '1', k1), reader);
        EXPECT_TRUE(a.key_ok);
        ASSERT_TRUE(a.unpacked);
        EXPECT_EQ(a.head.KeyType, m.key_lost_static ? '0' : '1');
        EXPECT_EQ(std::string(a.rec.TrCd), m.lenient ? "1010" : "4400");
        // 6: the terminal's latest key opens: the other terminal's sign-on replaced nothing
        a = ask(request_frame(req, '1', k2), k2);
        EXPECT_EQ(std::string(a.rec.TrCd), "1010");
        EXPECT_EQ(std::string(a.rec.Return), "0000");
        // 7: another terminal's key is none of this one's
        a = ask(request_frame(req, '1', other), m.lenient ? other : m.key_lost_static ? static_key() : k2);
        EXPECT_EQ(std::string(a.rec.TrCd), m.lenient ? "1010" : "4400");

        std::vector<LogLine> log = service.wait_exchanges(7);
        ASSERT_EQ(log.size(), 7u);
        EXPECT_EQ(log[2]["terminal"], "127.0.0.2");
        EXPECT_EQ(log[3]["terminal"], "127.0.0.2");
        EXPECT_EQ(log[3]["key"], "session");
        EXPECT_EQ(log[4]["terminal"], "127.0.0.1");
        EXPECT_EQ(log[4]["key"], "old");
        EXPECT_EQ(log[4]["answer"], m.lenient ? "1010/0000" : "4400/4400");
        EXPECT_EQ(log[5]["key"], "session");
        EXPECT_EQ(log[6]["key"], "old");
    }
}

// --refuse-repeats: a request it already ran for the terminal and journal number is answered
// "1003" and not run again, photo and all, with or without a sign-on between; what it did
// not run (under a key it could not open) or a journal number of 0 is no reason to refuse,
// and each terminal's numbers are its own.
TEST_F(StandInTest, RefuseRepeatsRunsEachJournalNumberOfATerminalOnce) {
    service.stop();
    start({"--refuse-repeats"});
    const std::string k1 = bare_sign_on(service.port());  // 1
    STR8583 debit = record("1010");
    debit.NewFromJournal = 501;
    debit.TranAmt = 2500;
    EXPECT_EQ(std::string(ask(request_frame(debit, '1', k1), k1).rec.Return), "0000");  // 2
    EXPECT_EQ(std::string(ask(request_frame(debit, '1', k1), k1).rec.Return), "1003");  // 3
    const std::string k2 = bare_sign_on(service.port());                                // 4
    ParsedAnswer a = ask(request_frame(debit, '1', k2), k2);                            // 5
    EXPECT_EQ(std::string(a.rec.TrCd), "1010");
    EXPECT_EQ(std::string(a.rec.Return), "1003");
    STR8583 next = debit;
    next.NewFromJournal = 502;
    EXPECT_EQ(std::string(ask(request_frame(next, '1', k1), k2).rec.TrCd), "4400");    // 6: not run
    EXPECT_EQ(std::string(ask(request_frame(next, '1', k2), k2).rec.Return), "0000");  // 7
    STR8583 unnumbered = debit;
    unnumbered.NewFromJournal = 0;
    EXPECT_EQ(std::string(ask(request_frame(unnumbered, '1', k2), k2).rec.Return), "0000");  // 8
    EXPECT_EQ(std::string(ask(request_frame(unnumbered, '1', k2), k2).rec.Return), "0000");  // 9
    ASSERT_TRUE(plat::faults::set_connect_source("127.0.0.2"));
    const std::string k3 = bare_sign_on(service.port());                                // 10
    EXPECT_EQ(std::string(ask(request_frame(debit, '1', k3), k3).rec.Return), "0000");  // 11
    plat::faults::set_connect_source(nullptr);

    STR8583 up = record("1810");
    up.NewFromJournal = 601;
    up.PhotoYesNo = '1';
    std::strcpy(up.PhotoFile, "r.jpg");
    std::vector<unsigned char> bytes = request_frame(up, '1', k2);
    const std::vector<unsigned char> blocks = photo_blocks(up.PhotoFile, pattern_bytes(700));
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    EXPECT_EQ(std::string(ask(bytes, k2).rec.Return), "0000");  // 12
    fs::remove(service.store() / "r.jpg");
    EXPECT_EQ(std::string(ask(bytes, k2).rec.Return), "1003");  // 13
    EXPECT_FALSE(fs::exists(service.store() / "r.jpg"));

    std::vector<LogLine> log = service.wait_exchanges(13);
    ASSERT_EQ(log.size(), 13u);
    const char* refused_of[] = {"", "", "2", "", "2", "", "", "", "", "", "", "", "12"};
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(log[i]["refused-repeat-of"], refused_of[i]) << "exchange " << i + 1;
    EXPECT_EQ(log[12]["photo-in-error"], "not run");
}

TEST_F(StandInTest, SignOnValuesFollowSettingsIncludingEmptyAndSteppedOnes) {
    service.control("set journal=90000000\nset journal-step=5\nset settle-date=\nset clock=\nset session-key=static\n");
    STR8583 a{}, b{};
    EXPECT_EQ(bare_sign_on(service.port(), &a), static_key());
    bare_sign_on(service.port(), &b);
    EXPECT_EQ(a.NewFromJournal, 90000000u);
    EXPECT_EQ(b.NewFromJournal, 90000005u);
    EXPECT_EQ(a.SettleDate[0], '\0');
    EXPECT_EQ(a.JDateTime[0], '\0');
}

TEST_F(StandInTest, UploadIsStoredUnderItsPhotoFileAndSentBack) {
    const std::string session = bare_sign_on(service.port());
    fs::create_directories(service.store() / "sub");
    for (std::size_t size : {1u, 1024u, 2500u}) {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> photo = pattern_bytes(size, static_cast<unsigned>(size));
        STR8583 req = record("4301");  // request and answer both carry PhotoYesNo and PhotoFile
        req.PhotoYesNo = '1';
        std::strcpy(req.PhotoFile, "sub\\face.jpg");
        std::vector<unsigned char> bytes = request_frame(req, '1', session);
        const std::vector<unsigned char> blocks = photo_blocks(req.PhotoFile, photo);
        bytes.insert(bytes.end(), blocks.begin(), blocks.end());
        ParsedAnswer a = ask(bytes, session);
        ASSERT_TRUE(a.unpacked);
        EXPECT_EQ(std::string(a.rec.Return), "0000");
        EXPECT_EQ(read_bytes(service.store() / "sub" / "face.jpg"), photo);
        // The same folder serves downloads here, so the photo comes straight back.
        EXPECT_EQ(a.rec.PhotoYesNo, '1');
        EXPECT_EQ(a.photo, photo);
        const std::size_t want_blocks = (size + 1023) / 1024;
        ASSERT_EQ(a.blocks.size(), want_blocks);
        for (std::size_t i = 0; i < want_blocks; ++i) {
            EXPECT_EQ(a.blocks[i].name, "face.jpg");  // announced without its folder
            EXPECT_EQ(a.blocks[i].length, size);
            EXPECT_EQ(a.blocks[i].number, static_cast<std::int32_t>(i));
            EXPECT_EQ(a.blocks[i].count, static_cast<std::int32_t>(std::min<std::size_t>(1024, size - i * 1024)));
            EXPECT_TRUE(a.blocks[i].data_ok);
        }
    }
    std::vector<LogLine> log = service.wait_exchanges(4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3]["photo-in"], "face.jpg");
    EXPECT_EQ(log[3]["blocks"], "1024/0,1024/1,452/2");
    EXPECT_EQ(log[3]["stored"], "sub\\face.jpg");
    EXPECT_EQ(log[3]["photo-out-blocks"], "1024/0,1024/1,452/2");
}

TEST_F(StandInTest, EmptyAndMissingPhotosForDownload) {
    const std::string session = bare_sign_on(service.port());
    write_bytes(service.photos() / "empty.jpg", {});
    STR8583 req = record("4501");  // names a photo; the answer carries the flag and the name
    std::strcpy(req.PhotoFile, "empty.jpg");
    ParsedAnswer a = ask(request_frame(req, '1', session), session);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(a.rec.PhotoYesNo, '1');
    EXPECT_EQ(last_raw.size(), a.frame_bytes + 80) << "an empty photo is one head alone";
    ASSERT_EQ(a.blocks.size(), 1u);
    EXPECT_EQ(a.blocks[0].length, 0u);

    std::strcpy(req.PhotoFile, "nobody.jpg");
    a = ask(request_frame(req, '1', session), session);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(std::string(a.rec.Return), "0000");
    EXPECT_EQ(a.rec.PhotoYesNo, '0');
    EXPECT_EQ(last_raw.size(), a.frame_bytes);
}

TEST_F(StandInTest, PhotoNamesFromTheWireStayInTheirFolders) {
    const std::string session = bare_sign_on(service.port());
    write_bytes(dir / "secret.txt", pattern_bytes(10));
    for (const char* name :
         {"..\\secret.txt", "../secret.txt", "sub\\..\\..\\secret.txt", "C:secret.txt", "\\secret.txt"}) {
        SCOPED_TRACE(name);
        // Download: refused, nothing sent.
        STR8583 req = record("4501");
        std::strcpy(req.PhotoFile, name);
        ParsedAnswer a = ask(request_frame(req, '1', session), session);
        ASSERT_TRUE(a.unpacked);
        EXPECT_EQ(a.rec.PhotoYesNo, '0');
        EXPECT_TRUE(a.blocks.empty());
        // Upload: refused with "1002", nothing written outside the store.
        req = record("4301");
        req.PhotoYesNo = '1';
        std::strcpy(req.PhotoFile, name);
        std::vector<unsigned char> bytes = request_frame(req, '1', session);
        const std::vector<unsigned char> blocks = photo_blocks("x\\secret.txt", pattern_bytes(99, 7));
        bytes.insert(bytes.end(), blocks.begin(), blocks.end());
        a = ask(bytes, session);
        ASSERT_TRUE(a.unpacked);
        EXPECT_EQ(std::string(a.rec.Return), "1002");
        EXPECT_EQ(read_bytes(dir / "secret.txt"), pattern_bytes(10));
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "secret.txt"));
}

TEST_F(StandInTest, BrokenUploadLeavesNoFileAndIsAnswered1002) {
    const std::string session = bare_sign_on(service.port());
    STR8583 req = record("1810");
    req.PhotoYesNo = '1';
    std::strcpy(req.PhotoFile, "cut.jpg");
    std::vector<unsigned char> bytes = request_frame(req, '1', session);
    std::vector<unsigned char> blocks = photo_blocks("cut.jpg", pattern_bytes(2500));
    blocks[80 + 1024 + 80 + 5] ^= 0x40;  // a data byte of the second block
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    ParsedAnswer a = ask(bytes, session);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(std::string(a.rec.Return), "1002");
    EXPECT_FALSE(fs::exists(service.store() / "cut.jpg"));
    std::vector<LogLine> log = service.wait_exchanges(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["photo-in-error"], "block data checksum");
}

TEST_F(StandInTest, BadRequestsAreDroppedAndTheServiceGoesOn) {
    STR8583 req = record("3700");
    std::vector<unsigned char> good = request_frame(req, '0', static_key());
    std::vector<unsigned char> bad_crc = good;
    bad_crc[48] ^= 1;
    std::vector<unsigned char> bad_len = good;
    bad_len[12] = 0x11;  // DataLen 17 (checksum then wrong too; either way refused)
    std::vector<unsigned char> short_one(good.begin(), good.begin() + 30);
    std::vector<unsigned char> garbage(good.size(), 0xEE);
    for (const auto& bytes : {bad_crc, bad_len, short_one, garbage}) {
        std::vector<unsigned char> raw;
        ASSERT_TRUE(exchange_bytes(service.port(), bytes, &raw));
        EXPECT_TRUE(raw.empty());
    }
    EXPECT_EQ(bare_sign_on(service.port()).size(), 16u);
    std::vector<LogLine> log = service.wait_exchanges(5);
    ASSERT_EQ(log.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(log[i]["error"].empty()) << i;
}

TEST_F(StandInTest, FaultsShapeTheAnswerBytes) {
    const std::string session = bare_sign_on(service.port());
    STR8583 req = record("1010");
    const std::vector<unsigned char> bytes = request_frame(req, '1', session);
    ParsedAnswer clean = ask(bytes, session);
    ASSERT_TRUE(clean.unpacked);
    const std::vector<unsigned char> clean_raw = last_raw;

    struct Case {
        const char* control;
        void (*check)(const ParsedAnswer&, const std::vector<unsigned char>&, const std::vector<unsigned char>&);
    };
    // clang-format off
    const Case cases[] = {
        {"wrong-key count=1", [](const ParsedAnswer& a, const auto&, const auto&) {
             EXPECT_TRUE(a.frame_ok); EXPECT_EQ(a.head.KeyType, '1'); EXPECT_FALSE(a.key_ok); }},
        {"answer-4400 count=1", [](const ParsedAnswer& a, const auto&, const auto&) {
             EXPECT_TRUE(a.key_ok); EXPECT_EQ(std::string(a.rec.TrCd), "4400"); EXPECT_EQ(std::string(a.rec.Return), "4400"); }},
        {"bad-header-crc count=1", [](const ParsedAnswer& a, const auto& raw, const auto& clean) {
             EXPECT_FALSE(a.frame_ok); ASSERT_EQ(raw.size(), clean.size()); EXPECT_EQ(raw[48], clean[48] ^ 1); }},
        {"bad-body-crc count=1", [](const ParsedAnswer& a, const auto& raw, const auto& clean) {
             EXPECT_FALSE(a.frame_ok); ASSERT_EQ(raw.size(), clean.size()); EXPECT_EQ(raw.back(), clean.back() ^ 1); }},
        {"bad-datalen value=4112 count=1", [](const ParsedAnswer& a, const auto& raw, const auto&) {
             EXPECT_FALSE(a.frame_ok);
             BAGHEAD h; std::memcpy(&h, raw.data(), 48); EXPECT_EQ(h.DataLen, 4112); }},
        {"close count=1", [](const ParsedAnswer&, const auto& raw, const auto&) { EXPECT_TRUE(raw.empty()); }},
        {"close after=52 count=1", [](const ParsedAnswer&, const auto& raw, const auto& clean) {
             EXPECT_EQ(raw, std::vector<unsigned char>(clean.begin(), clean.begin() + 52)); }},
        {"stall ms=200 after=52 count=1", [](const ParsedAnswer& a, const auto& raw, const auto& clean) {
             EXPECT_TRUE(a.unpacked); EXPECT_EQ(raw, clean); }},
        {"drip ms=2 count=1", [](const ParsedAnswer& a, const auto& raw, const auto& clean) {
             EXPECT_TRUE(a.unpacked); EXPECT_EQ(raw, clean); }},
        {"other-code count=1", [](const ParsedAnswer& a, const auto&, const auto&) {
             EXPECT_TRUE(a.unpacked); EXPECT_EQ(std::string(a.rec.TrCd), "1110"); EXPECT_EQ(std::string(a.rec.Return), "0000"); }},
        {"other-code value=2110 count=1", [](const ParsedAnswer& a, const auto&, const auto&) {
             EXPECT_TRUE(a.unpacked); EXPECT_EQ(std::string(a.rec.TrCd), "2110"); }},
        {"close count=1 codes=9999", [](const ParsedAnswer& a, const auto&, const auto&) { EXPECT_TRUE(a.unpacked); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        service.control(c.control);
        ParsedAnswer a = ask(bytes, session);
        c.check(a, last_raw, clean_raw);
        // count=1: the next exchange is clean again.
        EXPECT_EQ(ask(bytes, session).frame_bytes, clean_raw.size());
        EXPECT_EQ(last_raw, clean_raw);
    }
}

TEST_F(StandInTest, RefusedSignOnIssuesNoKey) {
    service.control("refuse-signon return=9876 count=1\n");
    STR8583 a{};
    EXPECT_EQ(bare_sign_on(service.port(), &a), "");
    EXPECT_EQ(std::string(a.Return), "9876");
    EXPECT_EQ(a.Dynamickey[0], '\0');
    EXPECT_EQ(bare_sign_on(service.port()).size(), 16u);

    // "0000" with no key at all: what a terminal must refuse to sign on with.
    service.control("empty-key count=1\n");
    EXPECT_EQ(bare_sign_on(service.port(), &a), "");
    EXPECT_EQ(std::string(a.Return), "0000");
    EXPECT_EQ(bare_sign_on(service.port()).size(), 16u);
}

TEST_F(StandInTest, PhotoFaultsHitTheFirstBlock) {
    const std::string session = bare_sign_on(service.port());
    write_bytes(service.photos() / "p.jpg", pattern_bytes(2500));
    STR8583 req = record("4501");
    std::strcpy(req.PhotoFile, "p.jpg");
    const std::vector<unsigned char> bytes = request_frame(req, '1', session);

    service.control("photo-short count=1");
    ParsedAnswer a = ask(bytes, session);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(last_raw.size(), a.frame_bytes + 80 + 512);

    service.control("photo-corrupt count=1");
    a = ask(bytes, session);
    ASSERT_EQ(a.blocks.size(), 3u);
    EXPECT_FALSE(a.blocks[0].data_ok);
    EXPECT_TRUE(a.blocks[1].data_ok);

    service.control("photo-bad-count value=1025 count=1");
    a = ask(bytes, session);
    ASSERT_FALSE(a.blocks.empty());
    EXPECT_EQ(a.blocks[0].count, 1025);

    a = ask(bytes, session);
    EXPECT_EQ(a.photo, pattern_bytes(2500));
}

// A site engineer reads in the log when a transaction reached the service twice: the same
// plain body from the same terminal after it signed on again is marked with the exchange
// it repeats. The same body without a sign-on between, or another body, is not.
TEST_F(StandInTest, RepeatsAfterASignOnAreMarked) {
    std::string session = bare_sign_on(service.port());  // exchange 1
    STR8583 debit = record("1010");
    debit.NewFromJournal = 501;
    debit.TranAmt = 2500;
    std::memcpy(debit.CompCode, "0001", 4);
    STR8583 other = debit;
    other.NewFromJournal = 502;
    STR8583 opening = record("4100");  // under the static key: the terminal is the one it names
    std::memcpy(opening.CompCode, "0001", 4);
    std::memcpy(opening.Begin, "20240101", 8);
    ask(request_frame(debit, '1', session), session);              // 2
    ask(request_frame(debit, '1', session), session);              // 3: no sign-on between
    ask(request_frame(opening, '0', static_key()), static_key());  // 4
    session = bare_sign_on(service.port());                        // 5
    ask(request_frame(debit, '1', session), session);              // 6: repeats 3
    ask(request_frame(other, '1', session), session);              // 7: another body
    ask(request_frame(opening, '0', static_key()), static_key());  // 8: repeats 4
    std::vector<LogLine> log = service.wait_exchanges(8);
    ASSERT_EQ(log.size(), 8u);
    const char* want[] = {"", "", "", "", "", "3", "", "4"};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(log[i]["repeat-of"], want[i]) << "exchange " << i + 1;
}

// A refused upload is not stored and answered "1002"; a card's photo follows an answer that
// can carry one when the request named none, also in the exchange that uploads.
TEST_F(StandInTest, RefusedUploadsAndCardPhotos) {
    const std::string session = bare_sign_on(service.port());
    const std::vector<unsigned char> card = pattern_bytes(1500, 42);
    write_bytes(service.photos() / "card42.jpg", card);
    const std::vector<unsigned char> photo = pattern_bytes(900, 5);

    service.control("refuse-upload count=1\n");
    STR8583 up = record("1810");
    up.PhotoYesNo = '1';
    std::strcpy(up.PhotoFile, "up1.jpg");
    std::vector<unsigned char> bytes = request_frame(up, '1', session);
    std::vector<unsigned char> blocks = photo_blocks(up.PhotoFile, photo);
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    ParsedAnswer a = ask(bytes, session);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(std::string(a.rec.Return), "1002");
    EXPECT_FALSE(fs::exists(service.store() / "up1.jpg"));
    // "4400" says the request was not run: its photo is not stored either.
    service.control("answer-4400 count=1\n");
    a = ask(bytes, session);
    EXPECT_EQ(std::string(a.rec.TrCd), "4400");
    EXPECT_FALSE(fs::exists(service.store() / "up1.jpg"));
    a = ask(bytes, session);  // count=1: taken now
    EXPECT_EQ(std::string(a.rec.Return), "0000");
    EXPECT_EQ(read_bytes(service.store() / "up1.jpg"), photo);

    STR8583 query = record("1183");
    query.SCardNo = 42;
    a = ask(request_frame(query, '1', session), session);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(std::string(a.rec.PhotoFile), "card42.jpg");
    EXPECT_EQ(a.rec.PhotoYesNo, '1');
    EXPECT_EQ(a.photo, card);
    query.SCardNo = 43;  // no photo held: none announced
    a = ask(request_frame(query, '1', session), session);
    EXPECT_NE(a.rec.PhotoYesNo, '1');
    EXPECT_TRUE(a.blocks.empty());

    STR8583 both = record("1710");  // its request carries the flag, not the name
    both.SCardNo = 42;
    both.PhotoYesNo = '1';
    std::strcpy(both.PhotoFile, "up2.jpg");
    bytes = request_frame(both, '1', session);
    blocks = photo_blocks(both.PhotoFile, photo);
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    a = ask(bytes, session);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(read_bytes(service.store() / "up2.jpg"), photo);
    EXPECT_EQ(a.photo, card);
    both.SCardNo = 43;  // the flag echoed without a photo to follow would fail the terminal
    bytes = request_frame(both, '1', session);
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    a = ask(bytes, session);
    EXPECT_EQ(a.rec.PhotoYesNo, '0');
    EXPECT_TRUE(a.blocks.empty());

    std::vector<LogLine> log = service.wait_exchanges(8);
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[1]["upload-fault"], "refuse-upload");
    EXPECT_EQ(log[1]["photo-in-error"], "refused");
    EXPECT_EQ(log[2]["fault"], "answer-4400");
    EXPECT_EQ(log[2]["photo-in-error"], "not run");

    // Nor is the photo of a request under a key a later sign-on replaced: it cannot be opened.
    const std::string newer = bare_sign_on(service.port());
    up.NewFromJournal = 77;  // not the body stored before
    std::strcpy(up.PhotoFile, "up3.jpg");
    bytes = request_frame(up, '1', session);
    blocks = photo_blocks(up.PhotoFile, photo);
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    a = ask(bytes, newer);
    EXPECT_EQ(std::string(a.rec.TrCd), "4400");
    EXPECT_FALSE(fs::exists(service.store() / "up3.jpg"));
}

}  // namespace

// The stand-in says what it is: its --version, and the stand-in cipher library it loads (through
// Ozmic) on standard error with the file it came from; its --help lists its own return codes.
TEST(StandInProgram, SaysItIsAStandIn) {
    TempDir dir("zennor-version");
    std::string out, err;
    ASSERT_EQ(run_program("zennor-standin", {"--version"}, "", dir.path(), &out, &err), 0) << out << err;
    EXPECT_NE(err.find("stand-in data service: not for a site\n"), std::string::npos) << err;
    const std::size_t at = err.find("stand-in of the cipher library 3DES, for testing: not for a site (");
    ASSERT_NE(at, std::string::npos) << err;
#ifdef _WIN32
    EXPECT_NE(err.find("3DES.dll)", at), std::string::npos) << err;
#else
    EXPECT_NE(err.find("lib3DES.so)", at), std::string::npos) << err;
#endif
    ASSERT_EQ(run_program("zennor-standin", {"--help"}, "", dir.path(), &out, &err), 0);
    for (const char* code : {"  0000  ", "  1001  ", "  1002  ", "  1003  ", "  4400  "})
        EXPECT_NE(out.find(code), std::string::npos) << code << "\n" << out;
}

// A folder the options name must be there: the stand-in refuses to start without it, naming
// the option and the folder, instead of failing at the first photo or capture.
TEST(StandInProgram, RefusesToStartWithAMissingFolder) {
    TempDir dir("zennor-folders");
    const std::string none = (dir / "none").string();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // clang-format off
    const Case cases[] = {
        {{"--photos", none}, "--photos " + none + ": no such folder"},
        {{"--photos", dir.str(), "--store", none}, "--store " + none + ": no such folder"},
        {{"--photos", dir.str(), "--capture", (dir / "none" / "cap").string()}, "no such folder " + none},
        {{"--photos", dir.str(), "--log", (dir / "none" / "x.log").string()}, "no such folder " + none},
        {{"--photos", dir.str(), "--control", (dir / "none" / "c.txt").string()}, "no such folder " + none},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"--port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out, err;
        EXPECT_EQ(run_program("zennor-standin", args, "", dir.path(), &out, &err), 2) << out << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(out, "") << "no port: it did not start";
    }
}
