#include "call_reason.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace quenda {

namespace detail {
std::atomic<int> g_reason_holders{0};
}  // namespace detail

namespace {

// Each text's conversions, in order, against the arguments reason_list.h gives it: the typed
// forms in call_reason.h check a call against the arguments, this checks the arguments against
// what the formatter will read (log_text.c), so no call can make it read what was not passed.
enum class Conversion { text, int_number, unsigned_number, long_number, unknown, end };

template <class T>
constexpr Conversion kConversionOf = Conversion::unknown;
template <>
constexpr Conversion kConversionOf<const char*> = Conversion::text;
template <>
constexpr Conversion kConversionOf<int> = Conversion::int_number;
template <>
constexpr Conversion kConversionOf<unsigned> = Conversion::unsigned_number;
template <>
constexpr Conversion kConversionOf<long> = Conversion::long_number;

template <class Signature>
struct Expected;
template <class... P>
struct Expected<void(P...)> {
    static constexpr Conversion kList[] = {kConversionOf<P>..., Conversion::end};
};

// The template's conversions are those of the list, in order, and no others.
template <class Signature>
consteval bool ConversionsMatch(const char* t) {
    const Conversion* want = Expected<Signature>::kList;
    for (; *t != '\0'; ++t) {
        if (*t != '%') continue;
        Conversion got = Conversion::unknown;
        if (t[1] == 's') got = Conversion::text;
        else if (t[1] == 'd') got = Conversion::int_number;
        else if (t[1] == 'u') got = Conversion::unsigned_number;
        else if (t[1] == 'l' && t[2] == 'd') got = Conversion::long_number;
        if (got == Conversion::unknown || *want != got) return false;
        ++want;
        t += got == Conversion::long_number ? 2 : 1;
    }
    return *want == Conversion::end;
}

#define QR(id, params, text) \
    static_assert(ConversionsMatch<void params>(text), #id ": its text's conversions are not its arguments");
#include "reason_list.h"
#undef QR

// One thread-local object, so each use computes one address.
struct Slot {
    char text[kReasonSize];
    bool counted;  // in g_reason_holders: set with the first reason, cleared with the text
};
thread_local Slot t_slot;

// After the text was written: a thread holding a reason is counted (once).
void Held(Slot& s) {
    if (s.counted || s.text[0] == '\0') return;
    s.counted = true;
    detail::g_reason_holders.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void detail::ClearHeldReason() {
    Slot& s = t_slot;
    if (!s.counted) return;
    s.text[0] = '\0';
    s.counted = false;
    g_reason_holders.fetch_sub(1, std::memory_order_relaxed);
}

void detail::FormatWith(char* out, std::size_t size, int id, ...) {
    va_list args;
    va_start(args, id);
    quenda_reason_vformat(out, size, static_cast<quenda_reason>(id), args);
    va_end(args);
}

void detail::FailWith(int id, ...) {
    Slot& s = t_slot;
    va_list args;
    va_start(args, id);
    quenda_reason_vformat(s.text, sizeof s.text, static_cast<quenda_reason>(id), args);
    va_end(args);
    Held(s);
}

void detail::FailAroundWith(quenda_reason id, const char* before) {
    char inner[kReasonSize];
    std::memcpy(inner, t_slot.text, sizeof inner);
    if (before != nullptr) {
        FailWith(id, before, inner);
    } else {
        FailWith(id, inner);
    }
}

void AppendReason(const char* text) {
    Slot& s = t_slot;
    const std::size_t n = std::strlen(s.text);
    quenda_escape_text(s.text + n, sizeof s.text - n, text);
    Held(s);
}

const char* Reason() { return t_slot.text; }

Shown::Shown(const char* path) {
    char native[sizeof text];
    if (plat::native_path(path, native, sizeof native) < 0) {
        std::snprintf(text, sizeof text, "%s", path);
        return;
    }
#ifdef _WIN32
    std::snprintf(text, sizeof text, "%s", native);
#else
    // Joined as folder + '\' + name, a folder given with its own separator shows two.
    std::size_t n = 0;
    for (const char* p = native; *p != '\0' && n + 1 < sizeof text; ++p)
        if (!(*p == '/' && n > 0 && text[n - 1] == '/')) text[n++] = *p;
    text[n] = '\0';
#endif
}

SystemSaid::SystemSaid(int err) {
    char os[256];
    const long code = plat::last_os_error(os, sizeof os);
    if (os[0] == '\0') {
        std::snprintf(text, sizeof text, "%s", plat::error_name(err));
    } else if (code == 0) {
        std::snprintf(text, sizeof text, "%s", os);
    } else {
        FormatReason<QR_OS_ERROR>(text, sizeof text, code, os);
    }
}

}  // namespace quenda
