// Two processes of one terminal against a data service that holds only the key of the
// terminal's latest sign-on: each sign-on replaces the key the other process holds, so the
// other's next request cannot be opened there; the service answers "4400" (under the
// terminal's new key, which that process never saw, or under the static key). The process
// signs on again and repeats once: every transaction ends 0, and the service ran each
// exactly once.
#include <cstring>

#include "tests/integration/quenda_system.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

class TwoProcesses : public QuendaSystem {
protected:
    // Runs transactions of this process and of a second one in turn; each second-process
    // step waits for the test to say go.
    void Run(const std::vector<std::string>& standin_args) {
        ASSERT_NO_FATAL_FAILURE(boot(standin_args));
        const fs::path steps = root_.path() / "steps";
        fs::create_directories(steps);
        const std::string exe = program("quenda_worker").string();
        const std::string dir = steps.string();
        const char* argv[] = {exe.c_str(), "steps", dir.c_str(), "201", "202", nullptr};
        plat::Process other;
        ASSERT_EQ(other.spawn(argv, (root_.path() / "other.txt").string().c_str()), plat::kOk);

        auto mine = [&](std::uint32_t amount) {
            STR8583 rec = record("1010", amount);
            EXPECT_EQ(q.ReqTran(&rec, 0), 0) << amount << ": " << q.reason();
            EXPECT_EQ(std::string(rec.TrCd), "1010") << amount;
            EXPECT_EQ(std::string(rec.Return), "0000") << amount;
        };
        auto theirs = [&](int step) {
            write_text(steps / ("go-" + std::to_string(step)), "go");
            const fs::path done = steps / ("done-" + std::to_string(step));
            for (int i = 0; i < 6000 && !fs::exists(done); ++i) plat::sleep_ms(10);
            EXPECT_EQ(read_text(done), "0 1010 0000\n") << "the other process's step " << step;
        };
        mine(101);  // signs on (K1) and runs
        theirs(0);  // the other process signs on (K2) and runs 201
        mine(102);  // under K1: "4400"; signs on (K3) and repeats
        theirs(1);  // under K2: "4400"; signs on (K4) and repeats
        int status = -1;
        ASSERT_EQ(other.wait(scaled_ms(60000), &status), plat::kOk);
        EXPECT_EQ(status, 0) << read_text(root_.path() / "other.txt");

        // What the service did: each request run once, under the key of the latest sign-on;
        // the two requests under a replaced key answered "4400" and not run.
        const std::vector<LogLine> ex = settled_exchanges(10);
        ASSERT_EQ(ex.size(), 10u);
        for (const char* amount : {"101", "201", "102", "202"}) {
            SCOPED_TRACE(amount);
            int ran = 0, refused = 0;
            for (LogLine x : ex) {
                if (x["trcd"] == "1010" && x["req.TranAmt"] == amount) ++ran;
                if (x["key"] == "old" && x["answer"] == "4400/4400") ++refused;
            }
            EXPECT_EQ(ran, 1);
            EXPECT_EQ(refused, 2);
        }
        const char* codes[] = {"3700", "1010", "3700", "1010", "?", "3700", "1010", "?", "3700", "1010"};
        for (std::size_t i = 0; i < ex.size(); ++i) {
            LogLine x = ex[i];
            EXPECT_EQ(x["trcd"], codes[i]) << "exchange " << i + 1;
        }
    }
};

TEST_F(TwoProcesses, SigningOnInTurnEachRepeatsOnceUnderTheTerminalsNewKey) {
    if (run_alone()) return;
    Run({});
}

TEST_F(TwoProcesses, SigningOnInTurnEachRepeatsOnceUnderTheStaticKey) {
    if (run_alone()) return;
    Run({"--key-lost-static"});
}

}  // namespace
