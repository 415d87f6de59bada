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
    std::snprintf(t_reason + n, sizeof t_reason - n, "%s", text);
}

void ClearReason() { t_reason[0] = '\0'; }

const char* Reason() { return t_reason; }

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
