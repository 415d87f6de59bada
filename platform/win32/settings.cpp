// User settings in the registry under HKEY_CURRENT_USER.
#include "win32/common_win.h"
#include "platform/copytext.h"

#include <vector>

namespace plat::detail {

using win32::win_error;

// Asks for type and size first, then for the data. A missing key and a missing value both give
// kNotFound. A REG_EXPAND_SZ text comes back with its %NAME% parts unexpanded.
int backend_user_setting_read(const char* key, const char* name, char* out, std::size_t size) {
    HKEY k;
    LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &k);
    if (r != ERROR_SUCCESS) return r == ERROR_FILE_NOT_FOUND ? kNotFound : win_error(r);
    DWORD type = 0, bytes = 0;
    r = RegQueryValueExA(k, name, nullptr, &type, nullptr, &bytes);
    if (r != ERROR_SUCCESS) {
        RegCloseKey(k);
        return r == ERROR_FILE_NOT_FOUND ? kNotFound : win_error(r);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        RegCloseKey(k);
        return kWrongType;
    }
    // The value may change between the two calls, and need not end in a zero byte.
    std::vector<char> data(bytes + 1u);
    // One less than the buffer holds, so its last byte stays zero whatever is read.
    DWORD got = bytes;
    r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    RegCloseKey(k);
    // The value grew after its size was taken; the call fails rather than trying again.
    if (r == ERROR_MORE_DATA) return kIo;
    if (r != ERROR_SUCCESS) return win_error(r);
    // The type is checked again because the second call reads it anew.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return kWrongType;
    // Ends at the first zero byte or at the end of the data: "abc" gives 3 whether it was stored
    // as 4 bytes or as 3 without a terminator.
    std::size_t len = 0;
    while (len < got && data[len] != '\0') ++len;
    return plat::copy_text(out, size, data.data(), len) == len ? kOk : kTooSmall;
}

// Opens the key, or creates it if absent, with the right to set values only. On success the caller
// has to close it.
static int create_key(const char* key, HKEY* k) {
    LONG r = RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, k,
                             nullptr);
    return r == ERROR_SUCCESS ? kOk : win_error(r);
}

int backend_user_setting_write(const char* key, const char* name, const char* value) {
    HKEY k;
    int err = create_key(key, &k);
    if (err != kOk) return err;
    // The length counts the terminator, as REG_SZ data should: "abc" is stored as 4 bytes.
    LONG r = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            static_cast<DWORD>(lstrlenA(value) + 1));
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? kOk : win_error(r);
}

// Stored as REG_DWORD, so backend_user_setting_read answers kWrongType for it.
int backend_user_setting_write_number(const char* key, const char* name, std::uint32_t value) {
    HKEY k;
    int err = create_key(key, &k);
    if (err != kOk) return err;
    DWORD v = value;
    LONG r = RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? kOk : win_error(r);
}

int backend_user_setting_remove_key(const char* key) {
    LONG r = RegDeleteTreeA(HKEY_CURRENT_USER, key);
    // A key already gone counts as removed at either step, so removing one that never existed
    // succeeds.
    if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) {
        r = RegDeleteKeyA(HKEY_CURRENT_USER, key);
        if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) return kOk;
    }
    return win_error(r);
}

}  // namespace plat::detail
