// Journal numbers per second from a signed-on terminal (GetCurJournal through the loaded
// Quenda: the machine-wide mutex around the shared counter), beside a bare lock and unlock
// of a named mutex of the same kind. After the table the program prints the ratio of the two
// (goal: at least 0.8).
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "quenda.h"
#include "bench/terminal_system.h"

namespace {

// A terminal holding journal numbers (one sign-on first), and a bare mutex beside it.
struct System {
    ccbench::TerminalSystem terminal{"bench-journal", "set journal=1\n"};
    decltype(&::GetCurJournal) journal = terminal.function<decltype(&::GetCurJournal)>("GetCurJournal");
    plat::NamedMutex bare;
    std::string bare_name = "cc-bench-journal-" + std::to_string(plat::current_process_id());
    std::string error;

    System() {
        int n = 0;
        if (journal == nullptr || journal(&n) != 0) {
            error = terminal.error().empty() ? "the first journal number (with its sign-on) failed" : terminal.error();
            journal = nullptr;
            return;
        }
        if (bare.create(bare_name.c_str()) != plat::kOk) error = "the bare mutex cannot be created";
    }
    ~System() { plat::remove_named_objects(bare_name.c_str()); }
};

System& sys() {
    static System s;
    return s;
}

void BM_GetCurJournal(benchmark::State& state) {
    System& s = sys();
    if (s.journal == nullptr) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        int n = 0;
        // The counter wraps at 90 million long before a run ends; a sign-on would show.
        if (s.journal(&n) != 0) {
            state.SkipWithError("GetCurJournal failed");
            break;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetCurJournal)->MinTime(1.0);

void BM_BareNamedMutex(benchmark::State& state) {
    System& s = sys();
    if (!s.bare.is_open()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        if (s.bare.lock() != plat::kOk) {
            state.SkipWithError("lock failed");
            break;
        }
        s.bare.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareNamedMutex)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    ccbench::RatioReporter reporter(ccbench::Figure::items_per_second, [](const ccbench::RatioReporter& r) {
        const double j = r.value("BM_GetCurJournal"), m = r.value("BM_BareNamedMutex");
        if (j <= 0 || m <= 0) return;
        std::printf("GetCurJournal %.2f M/s, bare named-mutex lock+unlock %.2f M/s: ratio %.2f (goal: at least 0.8)\n",
                    j / 1e6, m / 1e6, j / m);
    });
    return ccbench::run_with(reporter, argc, argv);
}
