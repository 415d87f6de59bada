/*
 * The one wipe of a secret: keys and their schedules, passwords, plain message bodies and
 * copies of records. Header only and without dependency, as localtime.h is, so Ozmic, which
 * links nothing of the platform layer, wipes its own the same way Quenda does.
 */
#ifndef CC_PLATFORM_SECUREWIPE_H
#define CC_PLATFORM_SECUREWIPE_H

#include <cstddef>
#include <cstring>

namespace plat {

/* Sets n bytes to zero in a way the compiler cannot leave out, even when the memory is never
 * read again (a local about to go out of scope, an object in its destructor). */
inline void secure_wipe(void* p, std::size_t n) noexcept {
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

/* Wipes a buffer on every way out of the scope that holds it. */
class ScopedWipe {
public:
    ScopedWipe(void* p, std::size_t n) noexcept : p_(p), n_(n) {}
    ~ScopedWipe() { secure_wipe(p_, n_); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    void* p_;
    std::size_t n_;
};

}  // namespace plat

#endif
