// Message body speed: packing and unpacking the largest body (the request of "3510", every
// text at full width) and the smallest, and the catalogue lookup at its worst (last entry,
// and a miss). Run: build/<native>/bin/bench_body
#include <benchmark/benchmark.h>

#include <string.h>

#include "dllproc.h"

namespace {

// FullRecord walks FieldDef to fill a record by offset, and the pack and unpack benchmarks build
// it once before their timed loops. The fill is the same for both codes, so only the code makes
// one body larger than another.
STR8583 FullRecord(const char* code) {
    STR8583 r;
    memset(&r, 0, sizeof r);
    char* base = reinterpret_cast<char*>(&r);
    for (int p = 1; p < FIELD_COUNT; ++p) {
        const FIELDDEF& d = FieldDef[p];
        // The last byte stays zero from the memset above, so a text of width 5 gets four
        // characters and its terminator.
        if (d.DataType == DT_TEXT) memset(base + d.Offset, 'x', d.Width - 1);
        else if (d.DataType != DT_NONE) memset(base + d.Offset, 0xEE, d.Width);
    }
    // Must follow the loop, which may overwrite TrCd; the fifth byte is the terminator.
    memcpy(r.TrCd, code, 5);
    return r;
}

void BM_Pack(benchmark::State& state, const char* code) {
    STR8583 rec = FullRecord(code);
    char body[BODY_MAX];
    int len = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Pack(&rec, body, &len));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    state.counters["body"] = len;
}

void BM_UnPack(benchmark::State& state, const char* code) {
    STR8583 rec = FullRecord(code);
    char body[BODY_MAX];
    int len = 0;
    Pack(&rec, body, &len);
    STR8583 out;
    for (auto _ : state) {
        // Clearing is inside the timed loop, so its cost counts in the unpacking figure.
        memset(&out, 0, sizeof out);
        benchmark::DoNotOptimize(UnPackData(&out, nullptr, body, len));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

void BM_Lookup(benchmark::State& state, const char* code) {
    for (auto _ : state) benchmark::DoNotOptimize(FindMenuCon(code));
}

BENCHMARK_CAPTURE(BM_Pack, largest_3510, "3510");
BENCHMARK_CAPTURE(BM_Pack, smallest_3703, "3703");
BENCHMARK_CAPTURE(BM_UnPack, largest_3510, "3510");
BENCHMARK_CAPTURE(BM_UnPack, smallest_3703, "3703");
BENCHMARK_CAPTURE(BM_Lookup, last_2237, "2237");
BENCHMARK_CAPTURE(BM_Lookup, miss_9999, "9999");

}  // namespace

BENCHMARK_MAIN();
