// Transactions per second against zennor-standin on loopback, one connection per exchange:
// ReqTran of a signed-on terminal, side by side with a bare-socket client that sends the very
// frame bytes ReqTran sends and reads the same answer. After the table the program prints how
// much Quenda's own work adds to the bare exchange (goal: at most 10%).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "quenda.h"
#include "standins/zennor/frame.h"
#include "bench/terminal_system.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr const char* kSessionKey = "B3nchS3ss10nK3y!";

STR8583 transaction() {
    STR8583 r{};
    r.BagType = '0';
    std::memcpy(r.TrCd, "1010", 4);
    r.SCardNo = 1000001;
    r.TranAmt = 2500;
    std::memcpy(r.CompCode, "0001", 4);
    std::memcpy(r.Oper, "0007", 4);
    return r;
}

// A signed-on terminal, set up once for both benchmarks.
struct System {
    ccbench::TerminalSystem terminal{"bench-reqtran", std::string("set session-key=") + kSessionKey + "\n"};
    decltype(&::ReqTran) req_tran = terminal.function<decltype(&::ReqTran)>("ReqTran");
    std::vector<unsigned char> frame;  // what ReqTran sends for transaction()
    std::string error;

    System() {
        STR8583 rec = transaction();
        if (req_tran == nullptr || req_tran(&rec, 0) != 0) {
            error = terminal.error().empty() ? "the first transaction (with its sign-on) failed" : terminal.error();
            req_tran = nullptr;
            return;
        }
        frame = testsupport::request_frame(transaction(), '1', kSessionKey);
    }
};

System& sys() {
    static System s;
    return s;
}

void BM_ReqTran(benchmark::State& state) {
    System& s = sys();
    if (s.req_tran == nullptr) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        STR8583 rec = transaction();
        if (s.req_tran(&rec, 0) != 0) {
            state.SkipWithError("ReqTran failed");
            break;
        }
        benchmark::DoNotOptimize(rec.Return[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReqTran)->UseRealTime()->MinTime(2.0);

// Connect, send the prepared frame, shut down sending, read the 52-byte head part and then
// the body with its checksum, close: the exchange without Quenda's packing, checks and log.
void BM_BareExchange(benchmark::State& state) {
    System& s = sys();
    if (s.req_tran == nullptr) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    unsigned char answer[4096];
    for (auto _ : state) {
        plat::SocketGuard sock;
        bool ok = plat::tcp_socket(sock.ptr()) == plat::kOk &&
                  plat::tcp_connect(sock.get(), "127.0.0.1", s.terminal.port()) == plat::kOk;
        ok = ok &&
             plat::tcp_send(sock.get(), s.frame.data(), s.frame.size()) == static_cast<std::ptrdiff_t>(s.frame.size());
        plat::tcp_shutdown(sock.get(), plat::Shut::send);
        std::size_t want = 52, got = 0;
        while (ok && got < want) {
            const std::ptrdiff_t n = plat::tcp_recv(sock.get(), answer + got, want - got);
            if (n <= 0) ok = false;
            else got += static_cast<std::size_t>(n);
            if (got == 52 && want == 52) want = 52 + static_cast<std::size_t>(zennor::get_le32(answer + 12)) + 4;
            if (want > sizeof answer) ok = false;
        }
        if (!ok) {
            state.SkipWithError("bare exchange failed");
            break;
        }
        plat::tcp_shutdown(sock.get(), plat::Shut::receive);
        benchmark::DoNotOptimize(answer[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareExchange)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    ccbench::RatioReporter reporter(ccbench::Figure::items_per_second, [](const ccbench::RatioReporter& r) {
        const double q = r.value("BM_ReqTran"), b = r.value("BM_BareExchange");
        if (q <= 0 || b <= 0) return;
        std::printf(
            "ReqTran %.0f/s, bare exchange %.0f/s: Quenda adds %.1f%% to the bare exchange (goal: at most 10%%)\n", q,
            b, (b / q - 1.0) * 100.0);
    });
    return ccbench::run_with(reporter, argc, argv);
}
