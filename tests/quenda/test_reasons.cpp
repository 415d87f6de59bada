// Every failure says why: the reason names its step and what it met (address and port,
// code, Return, path, bytes, the system's error), which Zennor.ini was in force, and a
// failed call leaves one line in ReqErr.log. A call that succeeds leaves no reason.
#include <memory>

#include "flow_fixture.h"
#include "reason.h"
#include "reason_words.h"

using namespace qtest;

namespace {

struct Row {
    const char* name;
    bool no_service;  // nothing listens at the configured port
    bool signed_on;
    std::vector<Act> acts;
    const char* code;
    const char* upload;  // PhotoFile of an upload, or null
    int timeout_s;
    int rc;
    std::vector<std::string> words;  // each must stand in the reason; "PORT" is the service's port
};

std::string Port(std::uint16_t port) { return std::to_string(port); }

}  // namespace

TEST_F(FlowTest, EveryFailureSaysWhy) {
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
        {"an answer under another key", false, true, {Act::WrongKey, Act::Normal}, "1010", nullptr, 0, -3, {kWordSessionKey}},
        {"an answer for another code", false, true, {Act::OtherCode}, "1010", nullptr, 0, -3, {kWordOtherCode, "2110", "1010"}},
        {"a photo block that fails its checksum", false, true, {Act::BadPhoto}, "1183", nullptr, 0, -4,
         {kWordDownload, "sub\\face.jpg", kWordBlockSum}},
        {"the photo to upload is missing", false, true, {}, "1810", "sub\\gone.jpg", 0, -2,
         {kWordUploadOpen, "UpFiles", "gone.jpg"}},
        {"\"4400\", then the sign-on refused", false, true, {Act::Answer4400, Act::Refuse}, "1010", nullptr, 0, -3,
         {kWordResignOn, kWordRefused, "Return 9999"}},
    };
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
        EXPECT_EQ(quenda::ReqTran(&rec, row.timeout_s), row.rc);

        const std::string reason = quenda::Reason();
        for (std::string word : row.words) {
            if (const std::size_t at = word.find("PORT"); at != std::string::npos) word.replace(at, 4, Port(port));
            EXPECT_NE(reason.find(word), std::string::npos) << "'" << word << "' is missing from: " << reason;
        }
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
