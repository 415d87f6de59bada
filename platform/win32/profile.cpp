// Private profile reads straight from the system.
#include "win32/common_win.h"

namespace plat::detail {

// Returns the characters stored, without the terminator. A value too long is cut, not refused.
std::size_t backend_profile_string(const char* path, const char* section, const char* key, const char* def, char* out,
                                   std::size_t size) {
    DWORD n = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(size);
    return GetPrivateProfileStringA(section, key, def, out, n, path);
}

int backend_profile_int(const char* path, const char* section, const char* key, int def) {
    // The system's result is unsigned; the cast gives a negative default such as -1 back
    // unchanged.
    return static_cast<int>(GetPrivateProfileIntA(section, key, def, path));
}

}  // namespace plat::detail
