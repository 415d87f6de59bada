// Every failure says why: the reason names its step and what it met (address and port,
// code, Return, path, bytes, the system's error), which Zennor.ini was in force, and a
// failed call leaves one line in ReqErr.log. A call that succeeds leaves no reason.
#include <memory>
#include <thread>

#include "cc_version.h"
#include "diagnose.h"
#include "flow_fixture.h"
#include "memory_channel.h"
#include "quenda.h"
#include "reason.h"
#include "reason_words.h"

using namespace qtest;

namespace {

enum class Call { req_tran, work_date, journal };

struct Row {
    const char* name;
    bool no_service;  // nothing listens at the configured port
    bool signed_on;
    std::vector<Act> acts;
    const char* code;    // the request's; the sign-on's (3700) for GetWorkDate and GetCurJournal
    const char* upload;  // PhotoFile of an upload, or null
    int timeout_s;
    int rc;
    std::vector<std::string> words;  // each must stand in the reason; "PORT" is the service's port
    Call call = Call::req_tran;
    const char* photo_name = nullptr;      // the download's name, when not the service's default
    std::vector<std::string> absent = {};  // none may stand in the reason
};

std::string Port(std::uint16_t port) { return std::to_string(port); }

// "block N" as the reasons say it.
std::string BlockNo(int n) { return kWordBlockBefore + std::to_string(n) + kWordBlockAfter; }

}  // namespace

TEST_F(FlowTest, EveryFailureSaysWhy) {
    // clang-format off
    const Row rows[] = {
        {"no service at the address", true, true, {}, "1010", nullptr, 0, -1,
         {kWordConnect, "127.0.0.1:PORT", "3 ",
#ifdef _WIN32
          "10061"
#else
          "111"
#endif
         }},
        {"a code the catalogue lacks", false, true, {}, "9999", nullptr, 0, -1, {kWordPack, "9999"}},
        {"the first sign-on refused", false, false, {Act::Refuse}, "1010", nullptr, 0, -1, {kWordRefused, "Return 9999"}},
        {"a sign-on without a session key", false, false, {Act::EmptyKey}, "1010", nullptr, 0, -1, {kWordNoKey}},
        {"the first sign-on unanswered", false, false, {Act::CloseEarly}, "1010", nullptr, 0, -3,
         {kWordSignOnFailed, kWordPeerClosed}},
        {"the answer closed before a byte", false, true, {Act::CloseEarly}, "1010", nullptr, 0, -3, {kWordPeerClosed, " 0 "}},
        {"no answer within the time-out", false, true, {Act::Stall}, "1010", nullptr, 1, -3, {kWordTimedOut}},
        {"an answer under another key, then the sign-on refused", false, true, {Act::WrongKey, Act::Refuse}, "1010",
         nullptr, 0, -3, {kWordResignOn, kWordSessionKey, kWordRefused, "Return 9999"}, Call::req_tran, nullptr,
         {kWordAskFirst}},
        {"a static-key request answered under another key", false, true, {Act::WrongKey}, "4100", nullptr, 0, -3,
         {kWordSessionKey, kWordAskFirst}},
        {"an answer for another code", false, true, {Act::OtherCode}, "1010", nullptr, 0, -3, {kWordOtherCode, "2110", "1010"}},
        {"a photo block that fails its checksum", false, true, {Act::BadPhoto}, "1183", nullptr, 0, -4,
         {kWordDownload, "sub\\face.jpg", kWordBlockSum}},
        {"the photo to upload is missing", false, true, {}, "1810", "sub\\gone.jpg", 0, -2,
         {kWordUploadOpen, "UpFiles", "gone.jpg"}},
        {"\"4400\", then the sign-on refused", false, true, {Act::Answer4400, Act::Refuse}, "1010", nullptr, 0, -3,
         {kWordResignOn, kWordRefused, "Return 9999"}},
        {"an answer that fails the static-key check", false, true, {Act::WrongStaticKey}, "1010", nullptr, 0, -3,
         {kWordStaticKey}},
        {"a static-key answer to a session-key request, not 4400", false, true, {Act::StaticAnswer}, "1010", nullptr,
         0, -3, {kWordStaticForSession, "1010"}},
        {"an answer that cannot be unpacked", false, true, {Act::ShortBody}, "1010", nullptr, 0, -3,
         {kWordUnpack, "1010", std::string(kWordUnpackResult) + "-1", " 16 "}},
        {"the first sign-on's answer fails its key check", false, false, {Act::WrongKey}, "1010", nullptr, 0, -3,
         {kWordSignOnFailed, kWordSignOnKeyCheck, kWordNothingSent, "reqtran --check"}, Call::req_tran, nullptr,
         {kWordAskFirst}},
        {"the first sign-on's answer fails the static-key check: other key material", false, false,
         {Act::WrongStaticKey}, "1010", nullptr, 0, -3,
         {kWordSignOnFailed, kWordStaticKey, kWordKeyMaterial, "reqtran --check", kWordNothingSent}, Call::req_tran,
         nullptr, {kWordAskFirst}},
        {"a download whose folder is missing", false, true, {Act::PhotoDownload}, "1183", nullptr, 0, -4,
         {kWordDownload, "nosuch\\face.jpg", kWordCannotCreate, "DownFiles"}, Call::req_tran, "nosuch\\face.jpg"},
        {"a download name a browser acts on", false, true, {Act::PhotoDownload}, "1183", nullptr, 0, -4,
         {kWordDownload, "sub\\run.exe", kWordNameRefused}, Call::req_tran, "sub\\run.exe"},
        {"a download announced over the bound", false, true, {Act::PhotoTooLong}, "1183", nullptr, 0, -4,
         {kWordDownload, kWordOverBound, std::to_string(quenda::kMaxPhotoBytes + 1)}},
        {"GetWorkDate's sign-on refused", false, false, {Act::Refuse}, "3700", nullptr, 0, -1,
         {kWordRefused, "Return 9999"}, Call::work_date},
        {"GetCurJournal's sign-on refused", false, false, {Act::Refuse}, "3700", nullptr, 0, -1,
         {kWordRefused, "Return 9999"}, Call::journal},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        std::error_code ec;
        fs::remove(dir / "ReqErr.log", ec);
        std::unique_ptr<Service> svc;
        std::uint16_t port = 0;
        if (row.no_service) {
            plat::Socket probe = plat::kNoSocket;
            ASSERT_EQ(plat::tcp_listen(&probe, "127.0.0.1", 0, 1), plat::kOk);
            plat::tcp_local_port(probe, &port);
            plat::tcp_close(&probe);  // nothing listens there now
            quenda::SetSessionKey("K1k2K3k4K5k6K7k8");
        } else {
            svc = std::make_unique<Service>(row.acts);
            if (row.photo_name != nullptr) svc->photo_name = row.photo_name;
            port = svc->port();
            if (row.signed_on) SignOnAs(*svc);
        }
        UseServer(port);
        STR8583 rec = Request(row.code);
        std::memcpy(rec.Pwd, "Pq7Zx3Lm9Wt2Ks8R", 16);
        if (row.upload != nullptr) {
            rec.PhotoYesNo = '1';
            std::snprintf(rec.PhotoFile, sizeof rec.PhotoFile, "%s", row.upload);
        }
        char date[8];
        int journal = 0;
        switch (row.call) {
        case Call::req_tran: EXPECT_EQ(quenda::ReqTran(&rec, row.timeout_s), row.rc); break;
        case Call::work_date: EXPECT_EQ(quenda::GetWorkDate(date), row.rc); break;
        case Call::journal: EXPECT_EQ(quenda::GetCurJournal(&journal), row.rc); break;
        }

        const std::string reason = quenda::Reason();
        for (std::string word : row.words) {
            if (const std::size_t at = word.find("PORT"); at != std::string::npos) word.replace(at, 4, Port(port));
            EXPECT_NE(reason.find(word), std::string::npos) << "'" << word << "' is missing from: " << reason;
        }
        for (const std::string& word : row.absent)
            EXPECT_EQ(reason.find(word), std::string::npos) << "'" << word << "' stands in: " << reason;
        // Every failure names the settings in force, found or not.
        EXPECT_TRUE(reason.find(kWordIniRead) != std::string::npos || reason.find(kWordIniMissing) != std::string::npos)
            << reason;
        // One line in the log: the code, the result and the reason, and no secret.
        const std::string log = Log();
        const std::string line = std::string(row.code) + " " + kWordCallFailed + " " + std::to_string(row.rc);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_NE(log.find(reason), std::string::npos) << log;
        EXPECT_EQ(log.find("Pq7Zx3Lm9Wt2Ks8R"), std::string::npos);
    }

    // A call that succeeds leaves no reason, and no failure line.
    Reset();
    Service svc({});
    UseServer(svc.port());
    STR8583 rec = Request("1010");
    ASSERT_EQ(quenda::ReqTran(&rec, 0), 0);
    EXPECT_STREQ(quenda::Reason(), "");
}

// A host name where Zennor.ini wants a dotted address: the reason says what IP must be and
// which Zennor.ini said otherwise.
TEST_F(FlowTest, AHostNameForTheServiceSaysTheAddressMustBeDotted) {
#ifdef _WIN32
    char windir[256];
    ASSERT_GT(plat::windows_directory(windir, sizeof windir), 0);
    const fs::path ini = fs::path(windir) / "Zennor.ini";
#else
    ASSERT_EQ(plat::set_env("WINDIR", dir.str().c_str()), plat::kOk);
    const fs::path ini = dir / "Zennor.ini";
#endif
    const std::string text = "[SEND]\r\nIP=localhost\r\nPORT=4242\r\n";
    WriteBytes(ini, Bytes(text.begin(), text.end()));
    quenda::Config& config = quenda::state().config;
    const quenda::Config saved = config;
    quenda::ReadConfig(&config);
    std::error_code ec;
    fs::remove(ini, ec);
#ifndef _WIN32
    plat::set_env("WINDIR", nullptr);
#endif
    const std::string read = config.ini_path;
    quenda::SetSessionKey("K1k2K3k4K5k6K7k8");
    STR8583 rec = Request("1010");
    EXPECT_EQ(quenda::ReqTran(&rec, 0), -1);
    const std::string reason = quenda::Reason();
    config = saved;
    for (const std::string& word : {std::string("localhost:4242"), std::string(kWordDotted), read})
        EXPECT_NE(reason.find(word), std::string::npos) << "'" << word << "' is missing from: " << reason;
}

// A Zennor.ini that is wrong: the failing call's reason and its log line name the file, the
// section, the key and the value.
TEST_F(FlowTest, AWrongSettingIsNamedInTheReasonAndTheLog) {
#ifdef _WIN32
    char windir[256];
    ASSERT_GT(plat::windows_directory(windir, sizeof windir), 0);
    const fs::path ini = fs::path(windir) / "Zennor.ini";
#else
    ASSERT_EQ(plat::set_env("WINDIR", dir.str().c_str()), plat::kOk);
    const fs::path ini = dir / "Zennor.ini";
#endif
    const std::string text = "[SEND]\r\nIP=127.0.0.1\r\nPORT=abc\r\n";
    WriteBytes(ini, Bytes(text.begin(), text.end()));
    quenda::Config& config = quenda::state().config;
    const quenda::Config saved = config;
    quenda::ReadConfig(&config);
    std::error_code ec;
    fs::remove(ini, ec);
#ifndef _WIN32
    plat::set_env("WINDIR", nullptr);
#endif
    const std::string read = config.ini_path;
    quenda::SetSessionKey("K1k2K3k4K5k6K7k8");
    STR8583 rec = Request("1010");
    EXPECT_EQ(quenda::ReqTran(&rec, 0), -1);
    const std::string reason = quenda::Reason();
    config = saved;
    const std::string log = Log();
    for (const std::string& word : {read, std::string("[SEND] PORT=\"abc\""), std::string("65535")}) {
        EXPECT_NE(reason.find(word), std::string::npos) << "'" << word << "' is missing from: " << reason;
        EXPECT_NE(log.find(word), std::string::npos) << "'" << word << "' is missing from the log: " << log;
    }
}

// What reqtran --check reads of the library: facts a line each, the last sign-on among them,
// no key; and asking leaves the thread's reason as it was.
TEST_F(FlowTest, DiagnoseGivesFactsAndNoSecret) {
    Service svc({});
    UseServer(svc.port());
    char date[8];
    ASSERT_EQ(quenda::GetWorkDate(date), 0);
    quenda::Fail(QR_NO_RECORD);
    const std::string reason = quenda::Reason();
    char text[16384];
    const std::size_t n = quenda::Diagnose(text, sizeof text);
    ASSERT_LT(n, sizeof text);
    EXPECT_EQ(quenda::Reason(), reason) << "asking is no failed call";
    const std::string facts(text, n);
    for (const std::string& line :
         {std::string("\nfingerprints=") + CC_KEY_FINGERPRINTS + "\n", std::string("\nstarted=1\n"),
          std::string("\nini.SEND.PORT=") + std::to_string(svc.port()) + "\n", std::string("\nsignon.return=0000\n"),
          std::string("\nsignon.date=") + std::string(date, 8) + "\n", std::string("\nclock=record\n")})
        EXPECT_NE(facts.find(line), std::string::npos) << "no line " << line << " in:\n" << facts;
    char session[17];
    quenda::GetSessionKey(session);
    EXPECT_EQ(facts.find(session), std::string::npos) << "the session key shows";
    EXPECT_EQ(facts.find(quenda::state().static_key), std::string::npos) << "the static key shows";
    // Cut to the buffer given, its whole length returned.
    char small[16];
    EXPECT_EQ(quenda::Diagnose(small, sizeof small), n);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

// Steps below a call, driven over bytes in memory: each reason names its step, the path, the
// block and what the system said.
TEST_F(FlowTest, TransferStepsSayWhy) {
    const fs::path up = dir / "UpFiles";
    const std::string shown = up.string() + "\\up.jpg";  // the path as the reason names it
    WriteBytes(up / "up.jpg", Pattern(3000));
    unsigned char out[8192];
    struct Step {
        const char* name;
        std::function<int()> run;
        int rc;
        std::vector<std::string> words;
    };
    auto upload = [&](std::size_t room, const std::function<void(quenda::PhotoToSend&)>& spoil) {
        return [&, room, spoil] {
            quenda::PhotoToSend photo;
            if (quenda::OpenPhotoToSend(photo, up.string().c_str(), "up.jpg") != quenda::kPhotoOk) return 99;
            spoil(photo);
            quenda::MemoryChannel ch(nullptr, 0, out, room);
            return quenda::SendPhotoFile(ch, photo);
        };
    };
    // clang-format off
    const Step steps[] = {
        {"the request frame not sent whole",
         [&] {
             STR8583 rec = Request("1010");
             BAGHEAD head;
             char key[17];
             quenda::MemoryChannel ch(nullptr, 0, out, 100);
             return quenda::SendRequest(ch, &rec, &head, key);
         },
         -2, {kWordSend, "100/"}},
        {"an upload block not sent", upload(1500, [](quenda::PhotoToSend&) {}), quenda::kPhotoTransferFailed,
         {kWordUploadBlock, "up.jpg", BlockNo(1)}},
        {"an upload that cannot be rewound", upload(sizeof out, [](quenda::PhotoToSend& p) { p.file.close(); }),
         quenda::kPhotoTransferFailed, {kWordUploadRewind, shown, BlockNo(0), plat::error_name(plat::kInvalid)}},
        {"an upload shorter than announced",
         upload(sizeof out,
                [&](quenda::PhotoToSend&) { fs::resize_file(up / "up.jpg", 1000); }),
         quenda::kPhotoTransferFailed, {kWordShorter, shown, BlockNo(1), "3000"}},
#ifdef __linux__
        // A read the system refuses: this process's memory at address 0, which is not mapped.
        {"an upload that cannot be read",
         upload(sizeof out,
                [](quenda::PhotoToSend& p) {
                    p.file.close();
                    p.file.open("/proc/self/mem", plat::OpenMode::read);
                }),
         quenda::kPhotoTransferFailed, {kWordUploadRead, shown, BlockNo(0), std::string(kWordOsError) + "5"}},
#endif
    };
    // clang-format on
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        WriteBytes(up / "up.jpg", Pattern(3000));
        quenda::ClearReason();
        EXPECT_EQ(step.run(), step.rc);
        const std::string reason = quenda::Reason();
        for (const std::string& word : step.words)
            EXPECT_NE(reason.find(word), std::string::npos) << "'" << word << "' is missing from: " << reason;
    }
}

// Quenda_LastError of the library as an application loads it: each thread has its own
// reason; it is cut to the room given, always terminated, and its whole length returned.
TEST_F(FlowTest, LastErrorIsPerThreadAndCutToSize) {
    plat::Library lib;
    ASSERT_EQ(lib.open("Quenda.dll"), plat::kOk);
    auto last_error = lib.function<decltype(&::Quenda_LastError)>("Quenda_LastError");
    auto req_tran = lib.function<decltype(&::ReqTran)>("ReqTran");
    auto work_date = lib.function<decltype(&::GetWorkDate)>("GetWorkDate");
    auto init = lib.function<decltype(&::Quenda_Init)>("Quenda_Init");
    ASSERT_TRUE(last_error && req_tran && work_date && init);
    auto reason_of = [&] {
        char text[1024];
        const int n = last_error(text, sizeof text);
        EXPECT_EQ(n, static_cast<int>(std::strlen(text)));
        return std::string(text);
    };

    EXPECT_EQ(req_tran(nullptr, 0), -1);  // no record: fails before anything else
    const std::string mine = reason_of();
    ASSERT_FALSE(mine.empty());
    std::string theirs_before, theirs_failed, theirs_after;
    std::thread([&] {
        theirs_before = reason_of();  // nothing failed on this thread
        char* no_date = nullptr;
        EXPECT_EQ(work_date(no_date), -1);
        theirs_failed = reason_of();
        EXPECT_EQ(init(), 0);  // a call that succeeds clears this thread's reason only
        theirs_after = reason_of();
    }).join();
    EXPECT_EQ(theirs_before, "");
    EXPECT_FALSE(theirs_failed.empty());
    EXPECT_EQ(theirs_after, "");
    EXPECT_EQ(reason_of(), mine);

    const int length = static_cast<int>(mine.size());
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(last_error(small, 5), length);
    EXPECT_EQ(std::string(small, 4), mine.substr(0, 4));
    EXPECT_EQ(small[4], '\0');
    EXPECT_EQ(small[5], '#') << "nothing past the room given";
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(last_error(small, 0), length);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(last_error(small, -3), length);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(last_error(nullptr, 100), length);
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(last_error(small, 1), length);
    EXPECT_EQ(small[0], '\0');
    lib.release();  // the library releases nothing; leave it loaded
}

// A success touches its thread's reason only while some thread holds one, which makes a
// reason's lifetime a matter of a count: whatever other threads hold, and whether they still
// run, a thread's success leaves it no reason and leaves theirs alone.
TEST(ReasonSlot, ASuccessClearsItsThreadsReasonWhateverOtherThreadsHold) {
    quenda::ClearReason();
    const auto fail = [] { quenda::Fail(QR_NO_RECORD); };
    const auto succeed = [] { return quenda::EndCall("1010", 0); };

    fail();  // alone holding one
    ASSERT_STRNE(quenda::Reason(), "");
    succeed();
    EXPECT_STREQ(quenda::Reason(), "");

    std::string theirs;
    std::thread([&] {
        fail();
        // The main thread holds none: its next success must still find this one's.
        theirs = quenda::Reason();
    }).join();  // ends holding its reason
    ASSERT_FALSE(theirs.empty());
    EXPECT_STREQ(quenda::Reason(), "");
    fail();
    succeed();
    EXPECT_STREQ(quenda::Reason(), "") << "cleared though a thread that ended still counts";

    // A reason put back by hand after a success (as Quenda_Diagnose keeps the caller's)
    // counts again, and the next success clears it, on this thread and on another.
    const auto put_back = [&] {
        fail();
        const std::string kept = quenda::Reason();
        succeed();
        quenda::AppendReason(kept.c_str());
        EXPECT_EQ(quenda::Reason(), kept);
        succeed();
        EXPECT_STREQ(quenda::Reason(), "");
    };
    put_back();
    std::thread(put_back).join();
}
