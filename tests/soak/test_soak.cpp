// The integrity soak: several terminal processes of one terminal, each with a few threads,
// run a random mix of transactions with photos going up and down against zennor-standin
// while it injects random faults. The service holds the key of the terminal's latest
// sign-on, as a real one does, so the processes' sign-ons keep replacing each other's keys
// and requests under a replaced key are answered "4400" and sent again once. Then what every
// terminal was told is reconciled against what the service did, and one line of figures is
// printed.
//
// One fault is no honest service's: "wrong-key" runs the request and seals the answer under a
// key nobody holds, which is what anyone on the link can send. A terminal cannot tell it from
// a key another sign-on replaced, so it signs on and sends the request again. The service
// runs with --refuse-repeats, the defence a site's service needs, and refuses that second
// send; every refused repeat must follow a wrong-key answer (the attacker's case, counted on
// its own), and for every other fault a transaction runs at most once and is sent again only
// when it did not run.
//   CC_SOAK_SECONDS    length of the transaction phase (default 40: about a minute in all)
//   CC_SOAK_PROCESSES  terminal processes (default 3)
//   CC_SOAK_THREADS    threads in each (default 3)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "standins/zennor/frame.h"
#include "tests/soak/soak_common.h"
#include "tests/support/standin.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int def, int lo, int hi) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return def;
    const int n = std::atoi(v);
    return n < lo ? lo : n > hi ? hi : n;
}

const std::string kCodes = "1010,1110,1810,1183,1710,4100";

// Faults, first match per exchange, each with its chance; sign-ons get their own few.
std::string ControlText() {
    const std::string c = " codes=" + kCodes + "\n";
    return "set journal=1000\n"
           "refuse-signon chance=3 return=1001\n"
           "close chance=2 codes=3700\n"
           "stall ms=" +
           std::to_string(soak::kStallMs) + " chance=4" + c + "close chance=3" + c + "close after=52 chance=2" + c +
           "bad-header-crc chance=2" + c + "bad-body-crc chance=2" + c + "bad-datalen value=4112 chance=2" + c +
           "wrong-key chance=2" + c + "answer-4400 chance=3" + c + "drip ms=150 chance=2" + c + "other-code chance=2" +
           c + "empty-key chance=3\n" +
           "refuse-upload chance=8\n"
           "photo-short chance=6\n"
           "photo-corrupt chance=5\n"
           "photo-bad-count value=1025 chance=4\n"
           "photo-drip ms=2 chance=2\n";
}

std::string Field(const LogLine& x, const char* key);

// Opened but not run: the service's word "4400", or a request it already ran for the terminal
// and journal number (--refuse-repeats). A request under a key it no longer holds is not
// opened at all.
bool NotRun(const LogLine& x) { return Field(x, "fault") == "answer-4400" || !Field(x, "refused-repeat-of").empty(); }
bool Forged(const LogLine& x) { return Field(x, "fault") == "wrong-key"; }

// Faults that spoil the answer or the photo after it, so that the exchange cannot have told
// its terminal success; a wrong block count in the lone head of an empty photo is not among
// them (nothing reads it), nor a dripping photo, which a small one outlasts within the call's
// deadline.
bool Spoiled(const LogLine& x, int card) {
    static const std::set<std::string> kinds = {"close",       "bad-header-crc", "bad-body-crc",
                                                "bad-datalen", "wrong-key",      "answer-4400",
                                                "stall",       "drip",           "other-code"};
    const std::string photo = Field(x, "photo-fault");
    const bool empty_photo = card != 0 && soak::kCardSizes[card - 1] == 0;
    return kinds.count(Field(x, "fault")) != 0 ||
           (!photo.empty() && photo != "photo-drip" && !(photo == "photo-bad-count" && empty_photo));
}

std::string Field(const LogLine& x, const char* key) {
    auto it = x.find(key);
    return it == x.end() ? std::string() : it->second;
}

struct Tx {
    int process = 0, thread = 0, seq = 0;
    std::string code;
    long journal = 0;
    int rc = 0;
    std::string trcd, ret;
    long ms = 0;
    std::string upload;
    int card = 0;
    bool success() const { return rc == 0 && trcd == code && ret == "0000"; }
    bool told_not_run() const { return rc == 0 && trcd == "4400"; }                    // keys out of step
    bool told_ran_before() const { return rc == 0 && trcd == code && ret == "1003"; }  // refused repeat
    std::string name() const {
        return "transaction " + std::to_string(process) + "/" + std::to_string(thread) + "/" + std::to_string(seq) +
               " " + code + " journal " + std::to_string(journal);
    }
};

struct ProcessEnd {
    bool seen = false;
    long fds_before = 0, fds_after = 0, rss_warm = 0, rss_end = 0;
    int sanitized = 0;
};

class Soak : public ::testing::Test {
protected:
    TempDir root{"quenda-soak"};
    StandIn service;
    fs::path old_cwd;
    std::vector<std::string> violations;

    fs::path Up() const { return root.path() / "svc" / "UpFiles"; }
    fs::path Down() const { return root.path() / "svc" / "DownFiles"; }

    void TearDown() override {
        service.stop();
        std::error_code ec;
        if (!old_cwd.empty()) fs::current_path(old_cwd, ec);
    }

    void Violation(const std::string& what) { violations.push_back(what); }

    // Sends a request header whose DataLen no terminal sends, and waits until the service
    // logged it and every exchange accepted before it: then nothing is still being served.
    void WaitForTheServiceToSettle(unsigned timeout_ms) {
        const std::int32_t mark = -1234560;
        {
            BAGHEAD head{};
            head.DataLen = mark;
            std::vector<unsigned char> part(52);
            std::memcpy(part.data(), &head, 48);
            zennor::put_le32(part.data() + 48, zennor::checksum32(part.data(), 48));
            plat::SocketGuard probe;
            plat::tcp_socket(probe.ptr());
            if (plat::tcp_connect(probe.get(), "127.0.0.1", service.port(), 5000) == plat::kOk)
                plat::tcp_send(probe.get(), part.data(), part.size());
        }
        const std::string probe_error = "request DataLen " + std::to_string(mark) + " out of range";
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < deadline) {
            const std::vector<LogLine> ex = service.exchanges();  // in accept order
            for (std::size_t i = 0; i < ex.size(); ++i) {
                if (Field(ex[i], "error") == probe_error && std::stoul(Field(ex[i], "exchange")) == i + 1) return;
            }
            plat::sleep_ms(50);
        }
        ADD_FAILURE() << "zennor-standin still serves exchanges";
    }
};

TEST_F(Soak, WhatTerminalsWereToldMatchesWhatTheServiceDid) {
    const int seconds = EnvInt("CC_SOAK_SECONDS", 40, 5, 86400);
    const int processes = EnvInt("CC_SOAK_PROCESSES", 3, 1, 16);
    const int threads = EnvInt("CC_SOAK_THREADS", 3, 1, 16);
    const std::uint32_t seed = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
    std::printf("soak: %d processes x %d threads, %d s, seed %u\n", processes, threads, seconds, seed);

    fs::create_directories(Up());
    fs::create_directories(Down());
    fs::create_directories(root.path() / "win");
    fs::create_directories(root.path() / "work");
    // Each sign-on hands a journal base 2000 above the last one, more than a terminal draws
    // between two sign-ons here.
    std::string why;
    ASSERT_TRUE(service.start(root.path() / "standin",
                              {"--journal-step", "2000", "--max-connections", "256", "--refuse-repeats"}, &why))
        << why;
    for (int card = 1; card <= soak::kCards; ++card)
        write_bytes(service.photos() / soak::CardName(card), soak::CardContent(card));
    service.control(ControlText());
    write_text(root.path() / "win" / "Zennor.ini",
               "[SEND]\r\nIP=127.0.0.1\r\nPORT=" + std::to_string(service.port()) +
                   "\r\n[COMPINFO]\r\nIP=127.0.0.1\r\nCOMPID=0001\r\n[DIR]\r\nSERVICEPATH=" +
                   (root.path() / "svc").string() + "\r\n");
    ASSERT_EQ(plat::set_env("WINDIR", (root.path() / "win").string().c_str()), plat::kOk);
    ASSERT_EQ(plat::set_env("CC_CLOCK_MODE", "record"), plat::kOk);
    old_cwd = fs::current_path();
    fs::current_path(root.path() / "work");  // the terminals' ReqErr.log

    // Every terminal starts (which resets the machine's journal counter) before any signs on.
    std::vector<plat::Process> terminals(static_cast<std::size_t>(processes));
    const fs::path go = root.path() / "go";
    for (int p = 0; p < processes; ++p) {
        const std::string exe = program("quenda_soak_terminal").string();
        const std::string args[] = {std::to_string(p),
                                    std::to_string(threads),
                                    std::to_string(seconds),
                                    (root.path() / ("results-" + std::to_string(p) + ".txt")).string(),
                                    (root.path() / ("ready-" + std::to_string(p))).string(),
                                    go.string(),
                                    std::to_string(seed + static_cast<std::uint32_t>(p))};
        const char* argv[] = {exe.c_str(),     args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
                              args[4].c_str(), args[5].c_str(), args[6].c_str(), nullptr};
        ASSERT_EQ(terminals[static_cast<std::size_t>(p)].spawn(
                      argv, (root.path() / ("stdout-" + std::to_string(p) + ".txt")).string().c_str()),
                  plat::kOk);
    }
    const auto ready_by = Clock::now() + std::chrono::seconds(60);
    for (int p = 0; p < processes; ++p) {
        while (!fs::exists(root.path() / ("ready-" + std::to_string(p))) && Clock::now() < ready_by) plat::sleep_ms(10);
        ASSERT_TRUE(fs::exists(root.path() / ("ready-" + std::to_string(p)))) << "terminal " << p << " did not start";
    }
    write_text(go, "go");
    for (int p = 0; p < processes; ++p) {
        int status = -1;
        plat::Process& t = terminals[static_cast<std::size_t>(p)];
        if (t.wait(static_cast<unsigned>(seconds) * 1000u + 120000u, &status) != plat::kOk) {
            t.kill();
            t.wait(10000);
            ADD_FAILURE() << "terminal " << p << " did not end";
        }
        EXPECT_EQ(status, 0) << "terminal " << p << ": "
                             << read_text(root.path() / ("stdout-" + std::to_string(p) + ".txt"));
    }
    WaitForTheServiceToSettle(soak::kStallMs + 30000);

    // -- what the terminals were told
    std::vector<Tx> txs;
    std::vector<ProcessEnd> ends(static_cast<std::size_t>(processes));
    std::map<long, int> journals;  // how often each number was handed out
    int journal_failures = 0;
    for (int p = 0; p < processes; ++p) {
        std::istringstream in(read_text(root.path() / ("results-" + std::to_string(p) + ".txt")));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream w(line);
            std::string kind;
            w >> kind;
            if (kind == "T") {
                Tx t;
                w >> t.process >> t.thread >> t.seq >> t.code >> t.journal >> t.rc >> t.trcd >> t.ret >> t.ms >>
                    t.upload >> t.card;
                txs.push_back(t);
                ++journals[t.journal];
            } else if (kind == "J") {
                ++journal_failures;
            } else if (kind == "E") {
                int id = 0;
                ProcessEnd e;
                w >> id >> e.fds_before >> e.fds_after >> e.rss_warm >> e.rss_end >> e.sanitized;
                e.seen = true;
                if (id >= 0 && id < processes) ends[static_cast<std::size_t>(id)] = e;
            }
        }
    }
    ASSERT_FALSE(txs.empty()) << "no transaction ran";

    // -- what the service did: executions of each transaction, by code and journal number
    const std::vector<LogLine> exchanges = service.exchanges();
    std::map<std::string, std::vector<const LogLine*>> executions, refusals;
    std::map<std::string, const LogLine*> by_number;
    std::map<std::string, int> faults;
    int injected = 0, marked = 0, not_run = 0, replaced_key = 0;
    for (const LogLine& x : exchanges) by_number[Field(x, "exchange")] = &x;
    for (const LogLine& x : exchanges) {
        for (const char* key : {"fault", "photo-fault", "upload-fault"}) {
            const std::string f = Field(x, key);
            if (!f.empty()) {
                ++faults[f];
                ++injected;
            }
        }
        if (Field(x, "key") == "old") ++replaced_key;
        const std::string code = Field(x, "trcd");
        if (code.empty() || code == "?" || code == "-" || code == "3700") continue;
        const std::string id =
            code + ":" +
            std::to_string(std::atol(Field(x, code == "4100" ? "req.Begin" : "req.NewFromJournal").c_str()));
        if (!Field(x, "refused-repeat-of").empty()) refusals[id].push_back(&x);
        if (NotRun(x)) {
            ++not_run;
            continue;
        }
        executions[id].push_back(&x);
        if (!Field(x, "repeat-of").empty()) ++marked;
    }

    // -- reconciliation
    // One deadline for the call, sign-on and repetition included, and the photos' allowance.
    const long bound_ms = soak::kTimeoutS * 1000L + 2 * (6000L * 1000 / 8192 + 1) + 3000;
    std::map<std::size_t, int> executions_per_tx;
    std::map<int, int> results;
    int duplicates = 0, lost = 0, forged_repeats = 0, forged_told_not_run = 0;
    std::set<int> cards_received;
    std::set<std::string> uploads;
    for (const Tx& t : txs) {
        ++results[t.rc];
        if (t.rc != 0 && t.rc != -1 && t.rc != -2 && t.rc != -3 && t.rc != -4)
            Violation(t.name() + ": result " + std::to_string(t.rc));
        if (t.trcd != t.code && t.trcd != "4400") Violation(t.name() + ": TrCd " + t.trcd);
        if (t.ms > bound_ms) Violation(t.name() + ": took " + std::to_string(t.ms) + " ms");

        const std::string id = t.code + ":" + std::to_string(t.journal);
        const std::vector<const LogLine*>& ex = executions[id];
        ++executions_per_tx[std::min<std::size_t>(ex.size(), 2)];
        const bool forged = std::any_of(ex.begin(), ex.end(), [](const LogLine* x) { return Forged(*x); });
        // A request sent again after the service ran it: only a forged answer may lead there.
        for (const LogLine* r : refusals[id]) {
            const auto ran = by_number.find(Field(*r, "refused-repeat-of"));
            if (ran != by_number.end() && Forged(*ran->second)) {
                ++forged_repeats;
            } else {
                Violation(t.name() + ": sent again in exchange " + Field(*r, "exchange") +
                          " after the service ran it (" +
                          (ran == by_number.end() ? std::string("exchange not found")
                                                  : "fault '" + Field(*ran->second, "fault") + "'") +
                          ")");
            }
        }
        if (t.told_not_run() && !ex.empty()) {
            if (forged) ++forged_told_not_run;
            else Violation(t.name() + ": told keys out of step (not run), but the service ran it");
        }
        if (t.told_ran_before() && (ex.size() != 1 || refusals[id].empty()))
            Violation(t.name() + ": told it ran before, but the service ran it " + std::to_string(ex.size()) +
                      " times and refused it " + std::to_string(refusals[id].size()) + " times");
        for (std::size_t i = 1; i < ex.size(); ++i) {
            ++duplicates;
            Violation(t.name() + ": executed again in exchange " + Field(*ex[i], "exchange") + " after exchange " +
                      Field(*ex[i - 1], "exchange") + " (fault '" + Field(*ex[i - 1], "fault") + "', photo fault '" +
                      Field(*ex[i - 1], "photo-fault") + "')");
        }
        if (t.success()) {
            if (ex.empty() || Field(*ex.back(), "answer") != t.code + "/0000" || !Field(*ex.back(), "fault").empty() ||
                Spoiled(*ex.back(), t.card))
                Violation(t.name() + ": told success, but the service's last execution says otherwise" +
                          (ex.empty() ? std::string(" (none)")
                                      : " (exchange " + Field(*ex.back(), "exchange") + ", answer " +
                                            Field(*ex.back(), "answer") + ", fault '" + Field(*ex.back(), "fault") +
                                            "', photo fault '" + Field(*ex.back(), "photo-fault") + "', card " +
                                            std::to_string(t.card) + ")"));
            if (t.card != 0) cards_received.insert(t.card);
        }
        if (t.rc == -1 && !ex.empty()) Violation(t.name() + ": told -1 (nothing sent), but the service executed it");

        if (t.upload != "-") {
            uploads.insert(t.upload);
            const std::vector<unsigned char> content = soak::UploadContent(t.upload);
            const bool kept = fs::exists(Up() / t.upload);
            if (kept && read_bytes(Up() / t.upload) != content)
                Violation(t.name() + ": " + t.upload + " changed in UpFiles");
            bool stored = false;
            for (const LogLine* x : ex)
                stored = stored || (Field(*x, "stored") == t.upload && Field(*x, "answer") == t.code + "/0000");
            stored = stored && read_bytes(service.store() / t.upload) == content;
            if (!kept && !stored) {
                ++lost;
                Violation(t.name() + ": photo " + t.upload + " lost");
            }
            if (!kept && !t.success())
                Violation(t.name() + ": " + t.upload + " deleted although the transaction failed");
            if (kept && t.success()) Violation(t.name() + ": " + t.upload + " kept although the transaction succeeded");
        }
    }
    int duplicate_journals = 0;
    for (const auto& [number, count] : journals)
        if (count > 1) {
            duplicate_journals += count - 1;
            Violation("journal number " + std::to_string(number) + " handed out " + std::to_string(count) + " times");
        }
    // DownFiles holds whole card photos only, and every one a terminal received.
    std::set<int> cards_present;
    for (const auto& e : fs::directory_iterator(Down())) {
        const std::string name = e.path().filename().string();
        int card = 0;
        for (int c = 1; c <= soak::kCards; ++c)
            if (name == soak::CardName(c)) card = c;
        if (card == 0) {
            Violation("DownFiles holds " + name);
        } else if (read_bytes(e.path()) != soak::CardContent(card)) {
            Violation("DownFiles/" + name + " is not whole");
        } else {
            cards_present.insert(card);
        }
    }
    for (int card : cards_received)
        if (cards_present.count(card) == 0)
            Violation("DownFiles/" + soak::CardName(card) + " was received whole and is gone");
    for (const auto& e : fs::directory_iterator(Up()))
        if (uploads.count(e.path().filename().string()) == 0)
            Violation("UpFiles holds " + e.path().filename().string());
    // No handle or memory growth in the terminals.
    for (int p = 0; p < processes; ++p) {
        const ProcessEnd& e = ends[static_cast<std::size_t>(p)];
        if (!e.seen) {
            Violation("terminal " + std::to_string(p) + " reported no end");
            continue;
        }
        if (e.fds_after != e.fds_before)
            Violation("terminal " + std::to_string(p) + ": " + std::to_string(e.fds_before) +
                      " descriptors open before, " + std::to_string(e.fds_after) + " after");
        if (!e.sanitized && e.rss_warm > 0 && e.rss_end > e.rss_warm + 4096)
            Violation("terminal " + std::to_string(p) + ": resident memory grew from " + std::to_string(e.rss_warm) +
                      " KiB to " + std::to_string(e.rss_end) + " KiB");
    }

    // -- the figures
    std::ostringstream kinds;
    for (const auto& [name, count] : faults) kinds << (kinds.tellp() > 0 ? ", " : "") << name << " " << count;
    std::printf(
        "soak: %d processes x %d threads, %d s: %zu transactions, %d faults injected (%s), results 0:%d -1:%d "
        "-2:%d -3:%d -4:%d, executions per transaction 0:%d 1:%d 2+:%d, %d under a key another sign-on "
        "replaced, %d answered 4400 or refused and not run, %d marked repeats, %d repeats forced by a forged "
        "answer and refused (%d more told not run though run), lost photos %d, duplicate executions %d, "
        "duplicate journal numbers %d\n",
        processes, threads, seconds, txs.size(), injected, kinds.str().c_str(), results[0], results[-1], results[-2],
        results[-3], results[-4], executions_per_tx[0], executions_per_tx[1], executions_per_tx[2], replaced_key,
        not_run, marked, forged_repeats, forged_told_not_run, lost, duplicates, duplicate_journals);
    if (journal_failures != 0)
        std::printf("soak: %d journal numbers could not be drawn (a sign-on refused)\n", journal_failures);
    for (std::size_t i = 0; i < violations.size() && i < 30; ++i) ADD_FAILURE() << violations[i];
    EXPECT_TRUE(violations.empty()) << violations.size() << " violations";
}

}  // namespace
