/*
 * Calls into a library of someone else's (the site's cipher library, the reader vendor's),
 * whichever calling convention it was built with. On 32-bit Windows a function built
 * __stdcall removes its arguments from the stack itself and one built __cdecl leaves that to
 * its caller; called the other way, the stack pointer is off by the arguments' size after
 * every call. call_outside saves the stack pointer before the call and puts it back after, so
 * either serves. On every other target there is one convention and it is a plain call.
 * Header only: Ozmic links nothing of the platform layer.
 */
#ifndef CC_PLATFORM_OUTSIDE_CALL_H
#define CC_PLATFORM_OUTSIDE_CALL_H

#include <cstdint>
#include <type_traits>

namespace plat {

#if defined(_WIN32) && defined(__i386__)
namespace detail {

/* Pushes count (at least 1) 32-bit words, words[0] on top, calls fn and returns its int.
 * ESI keeps the stack pointer across the call: both conventions leave it as it was. The
 * arguments start on a 16-byte boundary, as a callee built by a compiler that assumes one
 * needs. Its own function, never inlined nor analysed across (noipa): the callee may change
 * any register either convention lets it, which the asm statement does not list (the x87 and
 * SSE registers), so no value of a caller may live in one across this call. */
__attribute__((noinline, noipa)) inline std::int32_t call_words(const void* fn, const std::uint32_t* words,
                                                                std::uint32_t count) {
    std::int32_t result;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "leal (,%%ecx,4), %%eax\n\t"
        "subl %%eax, %%esp\n\t"
        "andl $-16, %%esp\n"
        "1:\n\t"
        "decl %%ecx\n\t"
        "movl (%%edx,%%ecx,4), %%eax\n\t"
        "movl %%eax, (%%esp,%%ecx,4)\n\t"
        "jnz 1b\n\t"
        "call *%%edi\n\t"
        "movl %%esi, %%esp"
        : "=a"(result), "+c"(count), "+d"(words)
        : "D"(fn)
        : "esi", "memory", "cc");
    return result;
}

template <class P, class A>
std::uint32_t word(A&& arg) {
    static_assert(sizeof(P) == 4 && (std::is_integral_v<P> || std::is_pointer_v<P>),
                  "every argument is a 32-bit integer or an address");
    const P value = static_cast<P>(arg);
    if constexpr (std::is_pointer_v<P>) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    } else {
        return static_cast<std::uint32_t>(value);
    }
}

}  // namespace detail
#endif

/* Calls the outside function `fn` (declared with the C convention) with `args`, each turned
 * into its parameter's type. Only functions that return an int and take 32-bit integers and
 * addresses, which is all the outside libraries offer. */
template <class... P, class... A>
int call_outside(int (*fn)(P...), A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A) && sizeof...(P) > 0, "one argument for each parameter");
#if defined(_WIN32) && defined(__i386__)
    const std::uint32_t words[] = {detail::word<P>(static_cast<A&&>(args))...};
    return detail::call_words(reinterpret_cast<const void*>(fn), words, sizeof...(P));
#else
    return fn(static_cast<P>(static_cast<A&&>(args))...);
#endif
}

}  // namespace plat

#endif
