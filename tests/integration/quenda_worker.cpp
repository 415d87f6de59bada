// A second terminal process for the integration tests: loads Quenda by name (which resets
// the machine's journal counter, as any starting terminal does) and optionally draws
// journal numbers on several threads, printing them one per line.
//   quenda_worker start
//   quenda_worker journal THREADS COUNT
//   quenda_worker hold MUTEX_NAME     takes that named mutex, prints "held", then waits (at
//                                     most 60 s) for the test to kill it while it holds it
//   quenda_worker steps DIR AMOUNT... for each amount in turn: waits (at most 60 s) for the
//                                     file DIR/go-N, runs a "1010" of that amount and writes
//                                     "result TrCd Return" to DIR/done-N
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "quenda.h"

namespace {

bool Exists(const std::string& path) {
    plat::File f;
    return f.open(path.c_str(), plat::OpenMode::read) == plat::kOk;
}

// A terminal process that transacts when the test says so.
int Steps(decltype(&ReqTran) tran, const char* dir, int count, char** amounts) {
    for (int i = 0; i < count; ++i) {
        const std::string step = std::string(dir) + "/" + std::to_string(i);
        const std::string go = std::string(dir) + "/go-" + std::to_string(i);
        int waited = 0;
        while (!Exists(go)) {
            if (++waited > 6000) return 4;  // 60 s: the test has failed already
            plat::sleep_ms(10);
        }
        STR8583 rec{};
        rec.BagType = '0';
        std::memcpy(rec.TrCd, "1010", 4);
        rec.TranAmt = static_cast<std::uint32_t>(std::strtoul(amounts[i], nullptr, 10));
        std::memcpy(rec.CompCode, "0042", 4);
        std::memcpy(rec.Oper, "0007", 4);
        const int rc = tran(&rec, 0);
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%d %.4s %.4s\n", rc, rec.TrCd, rec.Return);
        const std::string done = std::string(dir) + "/done-" + std::to_string(i);
        std::FILE* f = std::fopen((done + ".tmp").c_str(), "wb");
        if (f == nullptr) return 3;
        std::fwrite(line, 1, static_cast<std::size_t>(n), f);
        std::fclose(f);
        if (plat::replace_file((done + ".tmp").c_str(), done.c_str()) != plat::kOk) return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "hold") == 0 && argc == 3) {
        plat::NamedMutex m;
        if (m.open(argv[2]) != plat::kOk || m.lock(5000) != plat::kOk) return 3;
        std::printf("held\n");
        std::fflush(stdout);
        plat::sleep_ms(60000);
        return 4;  // never killed: the test has failed already
    }
    plat::Library lib;
    if (lib.open("Quenda.dll") != plat::kOk) {
        std::fprintf(stderr, "quenda_worker: Quenda does not load\n");
        return 3;
    }
    auto init = lib.function<decltype(&Quenda_Init)>("Quenda_Init");
    auto journal = lib.function<decltype(&GetCurJournal)>("GetCurJournal");
    auto tran = lib.function<decltype(&ReqTran)>("ReqTran");
    lib.release();
    if (init == nullptr || journal == nullptr || tran == nullptr || init() != 0) return 3;
    if (std::strcmp(argv[1], "start") == 0) return 0;
    if (std::strcmp(argv[1], "steps") == 0 && argc >= 4) return Steps(tran, argv[2], argc - 3, argv + 3);
    if (std::strcmp(argv[1], "journal") != 0 || argc != 4) return 2;

    const int threads = std::atoi(argv[2]), count = std::atoi(argv[3]);
    if (threads < 1 || threads > 64 || count < 1 || count > 100000) return 2;
    std::vector<std::vector<int>> drawn(static_cast<std::size_t>(threads));
    std::vector<int> failures(static_cast<std::size_t>(threads), 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < count; ++i) {
                int n = 0;
                if (journal(&n) != 0) ++failures[static_cast<std::size_t>(t)];
                else drawn[static_cast<std::size_t>(t)].push_back(n);
            }
        });
    }
    for (std::thread& th : pool) th.join();
    int failed = 0;
    for (int t = 0; t < threads; ++t) {
        failed += failures[static_cast<std::size_t>(t)];
        for (int n : drawn[static_cast<std::size_t>(t)]) std::printf("%d\n", n);
    }
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
