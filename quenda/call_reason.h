/* Why the calling thread's last call of the library failed: one text per thread, set where
 * a failure is found and wrapped in its context on the way out, in ReqErr.log's language
 * and encoding (log_text.c). It never holds a secret. (Not named reason.h: windows.h
 * includes a reason.h of its own, which this folder on a program's include path would hide.) */
#ifndef QUENDA_REASON_H
#define QUENDA_REASON_H

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "log_text.h"

namespace quenda {

/* The longest reason kept; a longer one is cut. */
constexpr std::size_t kReasonSize = 1024;

namespace detail {
/* The variadic formatter behind the typed forms below, which alone call it: `id` is an int,
 * as a variadic function's last named parameter must not be promoted. */
void FormatWith(char* out, std::size_t size, int id, ...);
void FailWith(int id, ...);
void FailAroundWith(quenda_reason id, const char* before);

/* The arguments each reason takes, as a function type, from reason_list.h. */
template <quenda_reason R>
struct ReasonOf;
#define QR(id, params, text)           \
    template <>                        \
    struct ReasonOf<id> {              \
        using Signature = void params; \
    };
#include "reason_list.h"
#undef QR

template <class Signature>
struct Typed;
template <class... P>
struct Typed<void(P...)> {
    static constexpr std::size_t kArity = sizeof...(P);
    static void Fail(quenda_reason id, P... args) { FailWith(id, args...); }
    static void Format(char* out, std::size_t size, quenda_reason id, P... args) { FormatWith(out, size, id, args...); }
};
template <quenda_reason R>
using TypedOf = Typed<typename ReasonOf<R>::Signature>;
}  // namespace detail

// A narrowed argument is an error even in a build that does not make warnings errors.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wnarrowing"
/* Sets this thread's reason to R with its arguments: they are the ones reason_list.h gives R,
 * in number and type, or the build fails (each is brace-initialised, so no narrowing). */
template <quenda_reason R, class... A>
inline void Fail(A... args) {
    static_assert(sizeof...(A) == detail::TypedOf<R>::kArity, "this reason takes another number of arguments");
    detail::TypedOf<R>::Fail(R, {args}...);
}
/* The reason R with its arguments, in out. */
template <quenda_reason R, class... A>
inline void FormatReason(char* out, std::size_t size, A... args) {
    static_assert(sizeof...(A) == detail::TypedOf<R>::kArity, "this reason takes another number of arguments");
    detail::TypedOf<R>::Format(out, size, R, {args}...);
}

#pragma GCC diagnostic pop

/* A reason without arguments chosen at run time: made only from a constant that takes none. */
class PlainReason {
public:
    consteval PlainReason(quenda_reason id) : id_(id) {  // NOLINT: converts, as an id does
        if (!TakesNone(id)) throw "this reason takes arguments";
    }
    constexpr operator quenda_reason() const { return id_; }

private:
    static consteval bool TakesNone(quenda_reason id) {
        constexpr std::size_t kArity[] = {
#define QR(id, params, text) detail::TypedOf<id>::kArity,
#include "reason_list.h"
#undef QR
        };
        return kArity[id] == 0;
    }
    quenda_reason id_;
};
inline void FormatReason(char* out, std::size_t size, PlainReason id) { detail::FormatWith(out, size, id); }
inline void Fail(PlainReason id) { detail::FailWith(id); }

/* Wraps the reason in R, whose last %s it becomes (after `before`, when given). */
template <quenda_reason R>
inline void FailAround() {
    static_assert(std::is_same_v<typename detail::ReasonOf<R>::Signature, void(const char*)>,
                  "a wrapping reason takes the inner reason as its one text");
    detail::FailAroundWith(R, nullptr);
}
template <quenda_reason R>
inline void FailAround(const char* before) {
    static_assert(std::is_same_v<typename detail::ReasonOf<R>::Signature, void(const char*, const char*)>,
                  "a wrapping reason takes a text and then the inner reason");
    detail::FailAroundWith(R, before);
}
/* Adds text at the end of this thread's reason, escaped as the reasons' texts are. */
void AppendReason(const char* text);

namespace detail {
/* How many threads may hold a reason: the slot is thread-local storage, whose every access
 * from a loaded library is a call into the loader (or, with MinGW, into its emulation), so
 * a call that succeeds looks at this count and touches its thread's slot only when some
 * thread holds a reason. A thread is counted from its first reason until a success clears
 * it; one that ends holding a reason stays counted, which costs later successes that one
 * look at the slot and nothing else. */
extern std::atomic<int> g_reason_holders;
void ClearHeldReason();
}  // namespace detail

inline void ClearReason() {
    // Relaxed is enough: a thread that counted itself sees its own count until it clears it.
    if (detail::g_reason_holders.load(std::memory_order_relaxed) != 0) detail::ClearHeldReason();
}
/* This thread's reason ("" after a success). */
const char* Reason();

/* A path as reasons show it: as the system names it (on POSIX with '/' for each '\', and
 * one separator where a folder and a name were joined with two). */
struct Shown {
    explicit Shown(const char* path);
    char text[640];
};

/* What the system said of the platform call that just failed with `err`: its error number
 * and text when it gave them (cleared before the call with plat::clear_os_error), else the
 * platform layer's name of the error. */
struct SystemSaid {
    explicit SystemSaid(int err);
    char text[320];
};

}  // namespace quenda

#endif
