// The system's text for an errno value.
#include "internal.h"

#include <cstdio>
#include <cstring>

namespace plat::detail {

namespace {
// glibc's strerror_r returns its text; the XSI one fills the buffer and returns an int.
[[maybe_unused]] const char* error_text(int result, const char* buffer) {
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* error_text(const char* result, const char*) { return result; }
}  // namespace

void backend_os_error_text(long code, char* out, std::size_t size) {
    char buffer[128] = {};
    std::snprintf(out, size, "%s", error_text(::strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer));
}

}  // namespace plat::detail
