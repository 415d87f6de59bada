// The packing exports against the cipher work they cannot avoid. A terminal packs a request
// with PackProc and opens the answer with UnRetPackProc; for "3510", the largest request
// (595 plain bytes, 608 sealed), that costs at least sealing 608 bytes and opening the
// answer: the key schedules and the key check value are the thread's own from its last call
// under the same key. Both are measured on the same bytes, plus the request opened by
// UnPackProc (608 bytes both ways). After the table the program prints the packing overhead
// on top of the cipher (target: at most 30%).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "deskey.h"
#include "dllproc.h"
#include "initMenu.h"
#include "initpk.h"
#include "keymaterial.h"
#include "ozmic.h"
#include "bench/ratio_reporter.h"

namespace {

const char kKey[17] = "7F3A91C4E2B8065D";

// Every member at its widest: texts of width - 1 characters, numbers of ten digits.
STR8583 Widest(const char* code) {
    STR8583 r;
    std::memset(&r, 0, sizeof r);
    char* base = reinterpret_cast<char*>(&r);
    for (int p = 1; p < FIELD_COUNT; ++p) {
        const FIELDDEF& d = FieldDef[p];
        char* m = base + d.Offset;
        switch (d.DataType) {
        case DT_UINT32: {
            const uint32_t v = 4000000000u;
            std::memcpy(m, &v, 4);
            break;
        }
        case DT_UINT16: {
            const uint16_t v = 65000;
            std::memcpy(m, &v, 2);
            break;
        }
        case DT_CHAR: *m = '7'; break;
        case DT_TEXT: std::memset(m, 'w', static_cast<size_t>(d.Width - 1)); break;
        }
    }
    std::memcpy(r.TrCd, code, 5);
    r.BagType = '1';
    return r;
}

struct Sealed {
    BAGHEAD head;
    char body[OZMIC_BODY_MAX];
    int len;
};

struct Fixture {
    STR8583 request = Widest("3510");
    Sealed req{}, ans{};
    char plainRequest[OZMIC_BODY_MAX];
    int plainLen = 0;
    Fixture() {
        PackProc(&request, '1', kKey, nullptr, 0, '0', &req.head, req.body, &req.len);
        RetPackProc(&request, '1', kKey, nullptr, 0, '0', &ans.head, ans.body, &ans.len);
        Pack(&request, plainRequest, &plainLen);
    }
};

const Fixture& F() {
    static const Fixture f;
    return f;
}

void BM_PackProc_UnRetPackProc(benchmark::State& state) {
    const Fixture& f = F();
    Sealed out;
    STR8583 rec;
    for (auto _ : state) {
        PackProc(&f.request, '1', kKey, nullptr, 0, '0', &out.head, out.body, &out.len);
        UnRetPackProc(&rec, kKey, nullptr, &f.ans.head, f.ans.body, &f.ans.len);
        benchmark::DoNotOptimize(out.body);
        benchmark::DoNotOptimize(&rec);
        benchmark::ClobberMemory();
    }
    state.counters["sealed_request"] = out.len;
    state.counters["sealed_answer"] = f.ans.len;
}
BENCHMARK(BM_PackProc_UnRetPackProc);

// The cipher work alone on the same bytes: the body sealed and the answer opened. The
// exports keep each thread's schedules and key check value from one call to the next
// (keycache), so the key schedules and the check value are made here once, outside the loop.
struct Schedules {
    CDesKey enc, dec;
    unsigned char kcv[16];
    Schedules() {
        enc.des2key(reinterpret_cast<const unsigned char*>(kKey), CDesKey::EN0);
        dec.des2key(reinterpret_cast<const unsigned char*>(kKey), CDesKey::DE1);
        enc.D2des(reinterpret_cast<const unsigned char*>(OZMIC_CHECK_TEXT), kcv);
    }
};

void BM_Cipher_RequestAndAnswer(benchmark::State& state) {
    const Fixture& f = F();
    const Schedules k;
    char plain[OZMIC_BODY_MAX], sealed[OZMIC_BODY_MAX], opened[OZMIC_BODY_MAX];
    std::memcpy(plain, f.plainRequest, sizeof plain);
    int n = 0;
    for (auto _ : state) {
        k.enc.EnDe_crypt(plain, f.req.len, sealed, &n);
        k.dec.EnDe_crypt(const_cast<char*>(f.ans.body), f.ans.len, opened, &n);
        benchmark::DoNotOptimize(sealed);
        benchmark::DoNotOptimize(opened);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Cipher_RequestAndAnswer);

// The largest body both ways: PackProc and the service's UnPackProc of the same request.
void BM_PackProc_UnPackProc(benchmark::State& state) {
    const Fixture& f = F();
    Sealed out;
    STR8583 rec;
    for (auto _ : state) {
        PackProc(&f.request, '1', kKey, nullptr, 0, '0', &out.head, out.body, &out.len);
        UnPackProc(&rec, kKey, nullptr, &out.head, out.body, &out.len);
        benchmark::DoNotOptimize(&rec);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PackProc_UnPackProc);

void BM_Cipher_RequestBothWays(benchmark::State& state) {
    const Fixture& f = F();
    const Schedules k;
    char plain[OZMIC_BODY_MAX], sealed[OZMIC_BODY_MAX], opened[OZMIC_BODY_MAX];
    std::memcpy(plain, f.plainRequest, sizeof plain);
    int n = 0;
    for (auto _ : state) {
        k.enc.EnDe_crypt(plain, f.req.len, sealed, &n);
        k.dec.EnDe_crypt(sealed, n, opened, &n);
        benchmark::DoNotOptimize(opened);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Cipher_RequestBothWays);

}  // namespace

int main(int argc, char** argv) {
    // Each export pair's CPU time over its cipher-only CPU time.
    ccbench::RatioReporter reporter(ccbench::Figure::cpu_ns, [](const ccbench::RatioReporter& r) {
        const char* pairs[][2] = {{"BM_PackProc_UnRetPackProc", "BM_Cipher_RequestAndAnswer"},
                                  {"BM_PackProc_UnPackProc", "BM_Cipher_RequestBothWays"}};
        for (const auto& p : pairs) {
            const double ours = r.value(p[0]), cipher = r.value(p[1]);
            if (ours <= 0 || cipher <= 0) continue;
            std::printf("%-28s %8.0f ns, cipher alone %8.0f ns: packing adds %5.1f%% (target <= 30%%)\n", p[0], ours,
                        cipher, 100.0 * (ours / cipher - 1.0));
        }
    });
    return ccbench::run_with(reporter, argc, argv);
}
