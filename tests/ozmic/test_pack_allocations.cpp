// The packing exports work in fixed buffers on the caller's stack: no heap at all. Every
// allocation path of this program is counted (operator new here; malloc, calloc and realloc
// through the linker's --wrap, see CMakeLists.txt) while the exports run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "ozmic.h"
#include "sealed_records.h"

namespace {
std::atomic<long> g_allocations{0};
// Called through these, so the compiler cannot drop the pair as it may a visible new/delete.
void* (*volatile g_malloc)(size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;
}  // namespace

#if defined(OZMIC_TEST_WRAP_MALLOC)
extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __wrap_malloc(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t m) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_realloc(p, n);
}
}
#endif

// The replacements pair new with free on purpose (new allocates with malloc); with heavy
// inlining (the ThreadSanitizer build) g++ would take the pair for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
#if defined(OZMIC_TEST_WRAP_MALLOC)
    void* p = __real_malloc(n ? n : 1);  // one count per allocation
#else
    void* p = std::malloc(n ? n : 1);
#endif
    if (p) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(PackingAllocations, CounterSeesAllocations) {
    const long before = g_allocations.load();
    int* volatile q = new int(1);
    delete q;
    EXPECT_EQ(before + 1, g_allocations.load());
#if defined(OZMIC_TEST_WRAP_MALLOC)
    // The library's own objects are linked with the wrap; a call from here shows it is live.
    g_free(g_malloc(8));
    EXPECT_EQ(before + 2, g_allocations.load());
#endif
}

TEST(PackingAllocations, NoneInThePackingExports) {
    std::mt19937 rng(5);
    STR8583 rec, got;
    BAGHEAD head;
    char body[OZMIC_BODY_MAX];
    int len = 0;
    // The thread's key schedules are its own (keycache): made with its first call, in
    // storage that the first use of a thread-local object takes from the heap where the
    // runtime emulates thread-local storage (MinGW), once per thread, never per call.
    sealed::FillAll(rec, "1110", rng);
    PackProc(&rec, '1', sealed::kKey, nullptr, 0, '0', &head, body, &len);
    UnPackProc(&got, sealed::kKey, nullptr, &head, body, &len);
    for (const char* code : {"3510", "1110", "1183", "4400", "9999"}) {
        sealed::FillAll(rec, code, rng);
        const long before = g_allocations.load();
        PackProc(&rec, '1', sealed::kKey, nullptr, 0, '0', &head, body, &len);
        UnPackProc(&got, sealed::kKey, nullptr, &head, body, &len);
        UnPackProc(&got, sealed::kOtherKey, nullptr, &head, body, &len);
        RetPackProc(&rec, '1', sealed::kKey, nullptr, 0, '0', &head, body, &len);
        UnRetPackProc(&got, sealed::kKey, nullptr, &head, body, &len);
        CheckKeySync(head, sealed::kKey);
        EXPECT_EQ(before, g_allocations.load()) << code;
    }
}

}  // namespace
