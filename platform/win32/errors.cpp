// The system's text for a GetLastError or WSAGetLastError value, in the system's language.
#include "win32/common_win.h"

#include <cstdio>

namespace plat::detail {

void backend_os_error_text(long code, char* out, std::size_t size) {
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, out, static_cast<DWORD>(size), nullptr);
    std::size_t end = n < size ? n : 0;
    while (end > 0 && (out[end - 1] == '\r' || out[end - 1] == '\n' || out[end - 1] == ' ' || out[end - 1] == '.'))
        --end;
    if (end == 0) {
        std::snprintf(out, size, "error %ld", code);
        return;
    }
    out[end] = '\0';
}

}  // namespace plat::detail
