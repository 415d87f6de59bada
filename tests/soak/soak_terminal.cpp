// One terminal process of the integrity soak: loads Quenda by name the way an application
// does, says it is ready, waits for the go, and then runs transactions on several threads
// until its time is up, each with a journal number of its own and photos going up and
// down, writing one line per transaction (see soak_common.h).
//   quenda_soak_terminal ID THREADS SECONDS RESULTS READY GO SEED
// Zennor.ini comes from $WINDIR; ReqErr.log and the photo folders as it says.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "quenda.h"
#include "tests/soak/soak_common.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Api {
    decltype(&::ReqTran) ReqTran = nullptr;
    decltype(&::GetCurJournal) GetCurJournal = nullptr;
    decltype(&::Quenda_Init) Quenda_Init = nullptr;
};

// Descriptors open now, but for the log: Quenda keeps ReqErr.log open from its first line on
// (one descriptor, reused while the path names that file), which is no growth.
long OpenDescriptors() {
    long n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(it->path(), link_ec).filename() == "ReqErr.log") continue;
        ++n;
    }
    return n;
}

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

struct Code {
    const char* code;
    int weight;
    bool upload;
    bool card;  // asks for a card: its photo comes down
};
// Money and accounts, photos up, down, and both in one exchange, and a code under the
// static key; every one carries its journal number, so no two requests are alike.
// clang-format off
constexpr Code kCodes[] = {
    {"1010", 25, false, false}, {"1110", 10, false, false}, {"1810", 20, true, false},
    {"1183", 20, false, true},  {"1710", 15, true, true},   {"4100", 5, false, false},
};
// clang-format on

class Terminal {
public:
    Terminal(Api api, int id, std::FILE* out, fs::path up) : api_(api), id_(id), out_(out), up_(std::move(up)) {}

    void Run(int thread, Clock::time_point until, std::uint32_t seed) {
        std::mt19937 random(seed);
        int total = 0;
        for (const Code& c : kCodes) total += c.weight;
        for (int seq = 0; Clock::now() < until; ++seq) {
            int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
            const Code* c = kCodes;
            while (pick >= c->weight) pick -= (c++)->weight;
            int journal = 0;
            const int jrc = api_.GetCurJournal(&journal);
            if (jrc != 0) {
                Line("J %d %d %d %d\n", id_, thread, seq, jrc);
                continue;
            }
            STR8583 rec{};
            rec.BagType = '1';
            std::memcpy(rec.TrCd, c->code, 4);
            std::memcpy(rec.CompCode, "0001", 4);
            std::memcpy(rec.Oper, "0007", 4);
            rec.TranAmt = std::uniform_int_distribution<std::uint32_t>(1, 100000)(random);
            rec.NewFromJournal = static_cast<std::uint32_t>(journal);
            std::snprintf(rec.Begin, sizeof rec.Begin, "%08d", journal);
            int card = 0;
            rec.SCardNo = 100000 + static_cast<std::uint32_t>(id_);
            if (c->card) {
                card = std::uniform_int_distribution<int>(1, soak::kCards)(random);
                rec.SCardNo = static_cast<std::uint32_t>(card);
            }
            std::string upload = "-";
            if (c->upload) {
                upload = "u" + std::to_string(id_) + "-" + std::to_string(thread) + "-" + std::to_string(seq) + ".jpg";
                const std::vector<unsigned char> content = soak::UploadContent(upload);
                std::ofstream f(up_ / upload, std::ios::binary | std::ios::trunc);
                f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
                f.close();
                rec.PhotoYesNo = '1';
                std::snprintf(rec.PhotoFile, sizeof rec.PhotoFile, "%s", upload.c_str());
            }
            const auto start = Clock::now();
            const int rc = api_.ReqTran(&rec, soak::kTimeoutS);
            const long ms =
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            char trcd[5] = {}, ret[5] = {};
            std::memcpy(trcd, rec.TrCd, 4);
            std::memcpy(ret, rec.Return, 4);
            Line("T %d %d %d %s %d %d %s %s %ld %s %d\n", id_, thread, seq, c->code, journal, rc, trcd[0] ? trcd : "-",
                 ret[0] ? ret : "-", ms, upload.c_str(), card);
            if (++done_ == warm_at_) rss_warm_ = ResidentKb();
        }
    }

    long rss_warm() const { return rss_warm_; }
    void warm_after(long n) { warm_at_ = n; }

private:
    template <class... A>
    void Line(const char* format, A... args) {
        std::lock_guard<std::mutex> hold(lock_);
        std::fprintf(out_, format, args...);
        std::fflush(out_);
    }

    Api api_;
    int id_;
    std::FILE* out_;
    fs::path up_;
    std::mutex lock_;
    std::atomic<long> done_{0};
    long warm_at_ = 0;
    std::atomic<long> rss_warm_{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: quenda_soak_terminal ID THREADS SECONDS RESULTS READY GO SEED\n");
        return 2;
    }
    const int id = std::atoi(argv[1]), threads = std::atoi(argv[2]), seconds = std::atoi(argv[3]);
    const std::uint32_t seed = static_cast<std::uint32_t>(std::strtoul(argv[7], nullptr, 10));
    if (threads < 1 || threads > 32 || seconds < 1 || seconds > 86400) return 2;

    plat::Library lib;
    if (lib.open("Quenda.dll") != plat::kOk) {
        std::fprintf(stderr, "quenda_soak_terminal: Quenda does not load\n");
        return 3;
    }
    Api api;
    api.ReqTran = lib.function<decltype(api.ReqTran)>("ReqTran");
    api.GetCurJournal = lib.function<decltype(api.GetCurJournal)>("GetCurJournal");
    api.Quenda_Init = lib.function<decltype(api.Quenda_Init)>("Quenda_Init");
    lib.release();
    // Started (the machine's journal counter reset) before any terminal signs on.
    if (!api.ReqTran || !api.GetCurJournal || !api.Quenda_Init || api.Quenda_Init() != 0) return 3;

    // The upload folder, from Zennor.ini as Quenda reads it.
    char windir[1024];
    if (plat::windows_directory(windir, sizeof windir) < 0) return 3;
    char service_path[1024];
    plat::profile_string((fs::path(windir) / "Zennor.ini").string().c_str(), "DIR", "SERVICEPATH", "", service_path,
                         sizeof service_path);
    const fs::path up = fs::path(service_path) / "UpFiles";

    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) return 3;
    std::fclose(std::fopen(argv[5], "wb"));  // ready
    const auto wait_until = Clock::now() + std::chrono::seconds(120);
    while (!fs::exists(argv[6])) {
        if (Clock::now() > wait_until) return 4;
        plat::sleep_ms(10);
    }

    const long fds_before = OpenDescriptors();
    Terminal terminal(api, id, out, up);
    terminal.warm_after(threads * 10L);
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { terminal.Run(t, until, seed * 977u + static_cast<std::uint32_t>(t)); });
    for (std::thread& th : pool) th.join();
    const long rss_end = ResidentKb();
    std::fprintf(out, "E %d %ld %ld %ld %ld %d\n", id, fds_before, OpenDescriptors(), terminal.rss_warm(), rss_end,
                 kSanitized ? 1 : 0);
    std::fclose(out);
    return 0;
}
