// Memory: a wipe the compiler may not leave out, for keys and records that must not outlive
// their use.
#include "common.h"

#include <cstring>

namespace plat {

void secure_wipe(void* p, std::size_t n) {
    if (p == nullptr || n == 0) return;
    std::memset(p, 0, n);
#if defined(__GNUC__) || defined(__clang__)
    // The compiler must assume the bytes are read here, so the memset above stays.
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
#endif
}

}  // namespace plat
