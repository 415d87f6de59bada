/* Why the calling thread's last call of the library failed: one text per thread, set where
 * a failure is found and wrapped in its context on the way out, in ReqErr.log's language
 * and encoding (log_text.c). It never holds a secret. */
#ifndef QUENDA_REASON_H
#define QUENDA_REASON_H

#include <atomic>
#include <cstddef>

#include "log_text.h"

namespace quenda {

/* The longest reason kept; a longer one is cut. */
constexpr std::size_t kReasonSize = 1024;

/* The reason `id` (a quenda_reason; an int, as a variadic function's last named parameter
 * must not be promoted) with its arguments, in out. */
void FormatReason(char* out, std::size_t size, int id, ...);
/* Sets this thread's reason. */
void Fail(int id, ...);
/* Wraps the reason in `id`, whose last %s it becomes (after `before`, when given). */
void FailAround(quenda_reason id, const char* before = nullptr);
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
