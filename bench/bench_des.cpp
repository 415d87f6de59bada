// Double-block DES throughput: CDesKey::D2des against OpenSSL's two-key triple DES in ECB
// (DES_ecb3_encrypt with K1, K2, K1), the same six DES block operations per 16 bytes.
// Sizes: 608 bytes (the largest sealed body) and 64 KiB. After the usual table the program
// prints, per size, the ratio of our bytes per second to OpenSSL's (goal: at least 2.0).
#include "ozmic/deskey.h"

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(CC_HAVE_OPENSSL)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#endif

namespace {

const unsigned char kKey[16] = {'3', '1', '4', '1', '5', '9', '2', '6', '5', '3', '5', '8', '9', '7', '9', '3'};

std::vector<unsigned char> input(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

void BM_D2des(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    auto in = input(n);
    std::vector<unsigned char> out(n);
    CDesKey k;
    k.des2key(kKey, CDesKey::EN0);
    for (auto _ : state) {
        for (size_t off = 0; off < n; off += 16) k.D2des(in.data() + off, out.data() + off);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_D2des)->Arg(608)->Arg(64 << 10);

// The buffer routine the sealing uses (no fill at these sizes).
void BM_EnDeCrypt(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto in = input(static_cast<size_t>(n));
    std::vector<unsigned char> out(static_cast<size_t>(n));
    CDesKey k;
    k.des2key(kKey, CDesKey::EN0);
    int len = 0;
    for (auto _ : state) {
        k.EnDe_crypt(reinterpret_cast<char*>(in.data()), n, reinterpret_cast<char*>(out.data()), &len);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_EnDeCrypt)->Arg(608)->Arg(64 << 10);

// Setting up the double key, which every sealed message pays once.
void BM_Des2key(benchmark::State& state) {
    CDesKey k;
    for (auto _ : state) {
        k.des2key(kKey, CDesKey::EN0);
        benchmark::DoNotOptimize(&k);
    }
}
BENCHMARK(BM_Des2key);

#if defined(CC_HAVE_OPENSSL)
void BM_OpenSslEcb3(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    auto in = input(n);
    std::vector<unsigned char> out(n);
    DES_cblock k1, k2;
    std::memcpy(k1, kKey, 8);
    std::memcpy(k2, kKey + 8, 8);
    DES_key_schedule s1, s2;
    DES_set_key_unchecked(&k1, &s1);
    DES_set_key_unchecked(&k2, &s2);
    for (auto _ : state) {
        for (size_t off = 0; off < n; off += 8)
            DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(in.data() + off),
                             reinterpret_cast<DES_cblock*>(out.data() + off), &s1, &s2, &s1, DES_ENCRYPT);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_OpenSslEcb3)->Arg(608)->Arg(64 << 10);
#endif

}  // namespace

int main(int argc, char** argv) {
    ccbench::RatioReporter reporter(ccbench::Figure::bytes_per_second, [](const ccbench::RatioReporter& r) {
        for (const char* size : {"608", "65536"}) {
            const double ours = r.value(std::string("BM_D2des/") + size);
            const double theirs = r.value(std::string("BM_OpenSslEcb3/") + size);
            if (ours <= 0 || theirs <= 0) continue;
            std::printf(
                "D2des / OpenSSL DES_ecb3_encrypt at %s bytes: %.2f MiB/s / %.2f MiB/s = ratio %.2f (goal: at least "
                "2.0)\n",
                size, ours / 1048576.0, theirs / 1048576.0, ours / theirs);
        }
    });
    return ccbench::run_with(reporter, argc, argv);
}
