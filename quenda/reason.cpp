#include "reason.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace quenda {

namespace {
thread_local char t_reason[kReasonSize];
}  // namespace

void FormatReason(char* out, std::size_t size, int id, ...) {
    va_list args;
    va_start(args, id);
    quenda_reason_vformat(out, size, static_cast<quenda_reason>(id), args);
    va_end(args);
}

void Fail(int id, ...) {
    va_list args;
    va_start(args, id);
    quenda_reason_vformat(t_reason, sizeof t_reason, static_cast<quenda_reason>(id), args);
    va_end(args);
}

void FailAround(quenda_reason id, const char* before) {
    char inner[kReasonSize];
    std::memcpy(inner, t_reason, sizeof inner);
    if (before != nullptr) {
        Fail(id, before, inner);
    } else {
        Fail(id, inner);
    }
}

void AppendReason(const char* text) {
    const std::size_t n = std::strlen(t_reason);
    quenda_escape_text(t_reason + n, sizeof t_reason - n, text);
}

void ClearReason() { t_reason[0] = '\0'; }

const char* Reason() { return t_reason; }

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
        FormatReason(text, sizeof text, QR_OS_ERROR, code, os);
    }
}

}  // namespace quenda
