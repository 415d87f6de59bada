// Every failure says why: the reason names its step and what it met (address and port,
// code, Return, path, bytes, the system's error), which Zennor.ini was in force, and a
// failed call leaves one line in ReqErr.log. A call that succeeds leaves no reason.
#include <memory>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "cc_version.h"
#include "diagnose.h"
#include "faults.h"
#include "flow_fixture.h"
#include "memory_channel.h"
#include "quenda.h"
#include "call_reason.h"
#include "reason_words.h"

using namespace qtest;

namespace {

std::string Port(std::uint16_t port) { return std::to_string(port); }

// "block N" as the reasons say it.
std::string BlockNo(int n) { return kWordBlockBefore + std::to_string(n) + kWordBlockAfter; }

}  // namespace

TEST_F(FlowTest, EveryFailureSaysWhy) {
    for (const Fault& fault : Faults()) {
        if (!fault.why) continue;
        const Why& row = *fault.why;
        SCOPED_TRACE(fault.name);
        Reset();
        std::error_code ec;
        fs::remove(dir / "ReqErr.log", ec);
        std::unique_ptr<Service> svc;
        std::uint16_t port = 0;
        if (fault.where == Where::nothing_listens) {
            plat::Socket probe = plat::kNoSocket;
            ASSERT_EQ(plat::tcp_listen(&probe, "127.0.0.1", 0, 1), plat::kOk);
            plat::tcp_local_port(probe, &port);
            plat::tcp_close(&probe);  // nothing listens there now
            quenda::SetSessionKey("K1k2K3k4K5k6K7k8");
        } else {
            svc = std::make_unique<Service>(fault.acts);
            if (row.photo_name != nullptr) svc->photo_name = row.photo_name;
            port = svc->port();
            if (fault.signed_on) SignOnAs(*svc);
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
        case Call::req_tran: EXPECT_EQ(quenda::ReqTran(&rec, fault.timeout_s), row.rc); break;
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
    EXPECT_EQ(facts.find(quenda::SessionKey().c_str()), std::string::npos) << "the session key shows";
    EXPECT_EQ(facts.find(quenda::state().static_key.c_str()), std::string::npos) << "the static key shows";
    // Cut to the buffer given, its whole length returned.
    char small[16];
    EXPECT_EQ(quenda::Diagnose(small, sizeof small), n);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

// Steps below a call, driven over bytes in memory: each reason names its step, the path, the
// block and what the system said.
TEST_F(FlowTest, TransferStepsSayWhy) {
    const fs::path up = dir / "UpFiles";
    // The path as the system names it: on POSIX no backslash is left of the Windows form.
#ifdef _WIN32
    const std::string shown = up.string() + "\\up.jpg";
#else
    const std::string shown = up.string() + "/up.jpg";
#endif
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
             quenda::SentRequest request(rec);
             quenda::MemoryChannel ch(nullptr, 0, out, 100);
             return quenda::SendRequest(ch, &rec, request);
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
#ifndef _WIN32
        EXPECT_EQ(reason.find('\\'), std::string::npos) << reason;
#endif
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

namespace {

// Bytes a reason or a log line must never carry: below 0x20 (a log line's own CR and LF
// aside) and 0x7F.
std::string ControlBytesIn(const std::string& text, bool log) {
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (log && (c == '\r' || c == '\n')) continue;
        if (c < 0x20 || c == 0x7F) found += "at " + std::to_string(i) + " ";
    }
    return found;
}

}  // namespace

// What the data service sends (a Return, a photo name) reaches a reason and the log only
// escaped: it can neither start a forged log line nor move an operator's cursor.
TEST_F(FlowTest, PeerBytesAreShownEscaped) {
    struct Row {
        const char* name;
        std::vector<Act> acts;
        bool signed_on;
        const char* code;
        std::string peer;     // what the service sends in Return or PhotoFile
        std::string escaped;  // how the reason shows it
    };
    // clang-format off
    const Row rows[] = {
        {"a sign-on refused with control bytes in Return", {Act::Refuse}, false, "1010", "9\r\n\x1b", "9\\x0D\\x0A\\x1B"},
        {"a Return with a DEL", {Act::Refuse}, false, "1010", "9\x7f" "9", "9\\x7F9"},
        {"a download name with a terminal sequence", {Act::PhotoDownload}, true, "1183", "sub\\a\x1b[2J\n.jpg",
         "sub\\a\\x1B[2J\\x0A.jpg"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        std::error_code ec;
        fs::remove(dir / "ReqErr.log", ec);
        Service svc(row.acts);
        svc.refuse_return = row.peer;
        svc.photo_name = row.peer;
        UseServer(svc.port());
        if (row.signed_on) SignOnAs(svc);
        STR8583 rec = Request(row.code);
        EXPECT_NE(quenda::ReqTran(&rec, 0), 0);
        const std::string reason = quenda::Reason();
        EXPECT_NE(reason.find(row.escaped), std::string::npos) << reason;
        EXPECT_EQ(ControlBytesIn(reason, false), "") << reason;
        const std::string log = Log();
        EXPECT_NE(log.find(row.escaped), std::string::npos) << log;
        EXPECT_EQ(ControlBytesIn(log, true), "") << log;
        // Every line is one the library began: a time stamp, or the duration after a bare one.
        const std::regex stamp("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
        bool after_bare_stamp = false;
        for (std::size_t at = 0, end; (end = log.find("\r\r\n", at)) != std::string::npos; at = end + 3) {
            const std::string line = log.substr(at, end - at);
            EXPECT_TRUE(after_bare_stamp || std::regex_search(line, stamp)) << line;
            after_bare_stamp = line.size() == 19;
        }
    }
    // The escaping of every text argument, whatever the template.
    char out[64];
    EXPECT_EQ(quenda_escape_text(out, sizeof out, "a\x01\x1f\x7f\x80\xb0\xa1z\\"), 18);
    EXPECT_STREQ(out, "a\\x01\\x1F\\x7F\x80\xb0\xa1z\\");
    EXPECT_EQ(quenda_escape_text(out, 6, "\n\n"), 8) << "the whole length, as snprintf gives it";
    EXPECT_STREQ(out, "\\x0A\\");
}

// The reasons are formatted by the library's own formatter, which knows %s, %d, %u and %ld:
// a template with any other conversion would print a '?' in its place.
TEST(ReasonTemplates, UseOnlyTheConversionsTheFormatterKnows) {
    for (int id = 0; id < QR_COUNT_; ++id) {
        const char* t = quenda_reason_template(static_cast<quenda_reason>(id));
        ASSERT_NE(t, nullptr) << "reason " << id << " has no text";
        for (const char* p = std::strchr(t, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
            const bool known = p[1] == 's' || p[1] == 'd' || p[1] == 'u' || (p[1] == 'l' && p[2] == 'd');
            EXPECT_TRUE(known) << "reason " << id << ": " << t;
            if (p[1] == 'l') ++p;
            ++p;
        }
    }
}

// A ReqErr.log that cannot be written fails no transaction; the first call that meets it says
// so once in its reason, with the path, and the log is left alone: a link's target, another
// user's file, a read-only file and a folder of that name keep what they held.
TEST_F(FlowTest, AnUnwritableLogIsSaidOnceAndFailsNothing) {
    const fs::path log = dir / "ReqErr.log";
    const fs::path target = dir / "target.txt";
    struct Row {
        const char* name;
        std::function<bool()> plant;  // false: cannot be made here
    };
    // clang-format off
    const Row rows[] = {
        {"a folder", [&] { fs::create_directory(log); return true; }},
        {"a read-only file", [&] { WriteBytes(log, Bytes{'x'}); return plat::set_read_only(log.string().c_str(), true) == 0; }},
#ifndef _WIN32
        {"a link to another file", [&] { WriteBytes(target, Bytes{'t'}); fs::create_symlink(target, log); return true; }},
        {"another user's file", [&] {
             WriteBytes(log, Bytes{'o'});
             return ::geteuid() == 0 && ::chown(log.string().c_str(), 4242, 4242) == 0;
         }},
#endif
    };
    // clang-format on
    Service svc({});
    UseServer(svc.port());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        fs::remove_all(log, ec);
        fs::remove(target, ec);
        if (!row.plant()) {
            std::printf("(%s: cannot be made by this user; not tried)\n", row.name);
            continue;
        }
        quenda::ResetLogNoteForTests();
        Reset();
        STR8583 rec = Request("1010");
        EXPECT_EQ(quenda::ReqTran(&rec, 0), 0) << "the transaction is not failed for its log";
        const std::string said = quenda::Reason();
        char folder[512];
        ASSERT_GT(plat::current_folder(folder, sizeof folder), 0);
        EXPECT_NE(said.find(kWordLogUnwritable), std::string::npos) << said;
        EXPECT_NE(said.find(quenda::Shown((std::string(folder) + "\\ReqErr.log").c_str()).text), std::string::npos)
            << said;
        rec = Request("1010");
        EXPECT_EQ(quenda::ReqTran(&rec, 0), 0);
        EXPECT_STREQ(quenda::Reason(), "") << "said once per process";
        rec = Request("9999");
        EXPECT_EQ(quenda::ReqTran(&rec, 0), -1);
        EXPECT_EQ(std::string(quenda::Reason()).find(kWordLogUnwritable), std::string::npos);
        // Nothing was written where the log would have gone.
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(ReadBytes(target), Bytes{'t'});
        }
        if (fs::is_regular_file(log) && !fs::is_symlink(log)) {
            EXPECT_EQ(ReadBytes(log).size(), 1u);
        }
        plat::set_read_only(log.string().c_str(), false);
    }
    std::error_code ec;
    fs::remove_all(log, ec);
    quenda::ResetLogNoteForTests();
}

// A transaction whose last attempt met keys out of step (the service's "4400", or an answer
// under a key the process never held) is answered (0), but not run: its reason says so, and
// not what an earlier attempt met, and the log has its line, as for a failed call, whether it
// was a process's first transaction (never repeated) or was repeated once after a new sign-on.
TEST_F(FlowTest, AKeyLostAnswerToTheLastAttemptIsSaidAndLogged) {
    struct Row {
        const char* name;
        bool signed_on;
        std::vector<Act> acts;
        int connections;
        const char* says;  // the reason of the last attempt, whatever an earlier one met
    };
    // clang-format off
    const Row rows[] = {
        {"the first transaction of a process", false, {Act::Normal, Act::Answer4400}, 2, kWordKeyLostLast},
        {"repeated once after a new sign-on", true, {Act::Answer4400, Act::Normal, Act::Answer4400}, 3, kWordKeyLostLast},
        {"the first transaction, answered under a key never held", false, {Act::Normal, Act::WrongKey}, 2,
         kWordKeyCheckLast},
        {"a foreign key first, then 4400 to the repetition", true, {Act::WrongKey, Act::Normal, Act::Answer4400}, 3,
         kWordKeyLostLast},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        std::error_code ec;
        fs::remove(dir / "ReqErr.log", ec);
        Service svc(row.acts);
        UseServer(svc.port());
        if (row.signed_on) SignOnAs(svc);
        STR8583 rec = Request("1010");
        EXPECT_EQ(quenda::ReqTran(&rec, 0), 0);
        EXPECT_EQ(QSTR(rec.TrCd), "4400");
        EXPECT_EQ(svc.connections(row.connections), row.connections);
        const std::string reason = quenda::Reason();
        EXPECT_NE(reason.find(row.says), std::string::npos) << reason;
        EXPECT_EQ(reason.find(kWordAskFirst), std::string::npos) << "it did not run: " << reason;
        const std::string log = Log();
        EXPECT_NE(log.find(std::string("1010 ") + kWordCallFailed + " 0"), std::string::npos) << log;
        EXPECT_NE(log.find(reason), std::string::npos) << log;
    }
}

// A success touches its thread's reason only while some thread holds one, which makes a
// reason's lifetime a matter of a count: whatever other threads hold, and whether they still
// run, a thread's success leaves it no reason and leaves theirs alone.
TEST(ReasonSlot, ASuccessClearsItsThreadsReasonWhateverOtherThreadsHold) {
    // An earlier case of this program may have left an unwritable log's note for this thread,
    // which a success would add to its reason.
    quenda::ResetLogNoteForTests();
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
