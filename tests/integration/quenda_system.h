/* The whole system on one machine for a test: zennor-standin on a free loopback port, a
 * Zennor.ini that points Quenda at it, the photo folders, and Quenda itself loaded by name
 * the way a terminal application loads it. Quenda reads its configuration once, when it is
 * loaded, and keeps its session for the process, so every case needs a process of its own:
 * natively ctest gives it one; where one process runs every case (Wine), each case after
 * the first runs again in a child process of the test program. Every case begins with
 *     if (run_alone()) return;
 *     ASSERT_NO_FATAL_FAILURE(boot());                                                    */
#ifndef CC_TEST_QUENDA_SYSTEM_H
#define CC_TEST_QUENDA_SYSTEM_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "quenda.h"
#include "tests/support/standin.h"

namespace testsupport {

/* Quenda's exports, bound by name from the loaded library. */
struct QuendaApi {
    decltype(&::ReqTran) ReqTran = nullptr;
    decltype(&::ReqTranTime) ReqTranTime = nullptr;
    decltype(&::GetWorkDate) GetWorkDate = nullptr;
    decltype(&::GetCurJournal) GetCurJournal = nullptr;
    decltype(&::Encrypt_Pass) Encrypt_Pass = nullptr;
    decltype(&::Quenda_Init) Quenda_Init = nullptr;
    decltype(&::Quenda_LastError) Quenda_LastError = nullptr;
    /* The calling thread's reason, through the export. */
    std::string reason() const {
        char text[1024];
        Quenda_LastError(text, sizeof text);
        return text;
    }
};

/* One entry of ReqErr.log. */
struct ReqLogEntry {
    std::string stamp, text;
};

class QuendaSystem : public ::testing::Test {
protected:
    void TearDown() override;

    /* True when this process has used Quenda already: the case then ran in a child process
     * of its own, whose failures were reported here, and the caller returns. */
    bool run_alone();

    /* Starts the stand-in (extra arguments, e.g. {"--capture", dir}), writes Zennor.ini (not
     * when with_ini is false: the defaults then hold),
     * goes into the work folder and loads Quenda. Call through ASSERT_NO_FATAL_FAILURE. */
    void boot(const std::vector<std::string>& standin_args = {}, bool with_ini = true);

    /* A record of this transaction code with a few request members filled. */
    static STR8583 record(const char* trcd, std::uint32_t amount = 0);

    /* The transaction codes the stand-in saw, from exchange `from` (0-based) on, once it has
     * logged `expected` exchanges in all and nothing more arrived for a moment. */
    std::vector<std::string> codes_seen(std::size_t expected, std::size_t from = 0);
    /* The exchange lines once `expected` are there and nothing more arrived for a moment. */
    std::vector<LogLine> settled_exchanges(std::size_t expected);

    /* ReqErr.log's entries of completed exchanges, and the lines of failed calls. */
    std::vector<ReqLogEntry> req_log() const;
    std::vector<ReqLogEntry> failure_log() const;
    std::vector<ReqLogEntry> log_entries(bool failures) const;
    /* The times the clock setter was asked for, as YYYYMMDDhhmmss (recording mode). */
    std::vector<std::string> clock_requests() const;

    /* Runs a program of the build in the work folder (it inherits the environment) and
     * waits for it; its standard output (line ends as "\n") is returned in *out. Exit
     * status, -1 on time-out. */
    int run_program(const std::string& name, const std::vector<std::string>& args, std::string* out);

    std::filesystem::path up() const { return root_.path() / "svc" / "UpFiles"; }
    std::filesystem::path down() const { return root_.path() / "svc" / "DownFiles"; }
    std::filesystem::path work() const { return root_.path() / "work"; }

    /* Terminal code and address that Zennor.ini gives Quenda for its sign-on. */
    static constexpr const char* kCompId = "0042";
    static constexpr const char* kTerminalIp = "10.1.2.3";

    TempDir root_{"quenda-it"};
    StandIn service;
    QuendaApi q;

private:
    std::filesystem::path ini_path_;
    std::filesystem::path old_cwd_;
};

}  // namespace testsupport

#endif
