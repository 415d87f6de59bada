// Private profile (INI) reads with the rules of the Windows profile functions.
#include "internal.h"
#include "platform/copytext.h"
#include "posix/ini.h"

#include <string>

namespace plat::detail {

using posix::IniLine;

static bool find_value(const char* path, const char* section, const char* key, std::string* text,
                       std::string_view* value) {
    char native[kMaxPath];
    if (native_path(path, native, sizeof native) < 0) return false;
    if (!posix::read_whole_file(native, text)) return false;
    IniLine line;
    if (!posix::ini_find(*text, section, key, &line)) return false;
    *value = line.value;
    return true;
}

static std::string_view strip_quotes(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::size_t backend_profile_string(const char* path, const char* section, const char* key, const char* def, char* out,
                                   std::size_t size) {
    std::string text;
    std::string_view value;
    if (find_value(path, section, key, &text, &value)) {
        value = strip_quotes(value);
    } else {
        value = def;
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    }
    return plat::copy_text(out, size, value.data(), value.size());
}

int backend_profile_int(const char* path, const char* section, const char* key, int def) {
    std::string text;
    std::string_view value;
    if (!find_value(path, section, key, &text, &value)) return def;
    value = strip_quotes(value);
    if (value.empty()) return def;
    // Windows reads it like RtlCharToInteger with base 0: a sign, then "0x", "0o" or "0b"
    // (lower case only) choose the base, and the digits that follow are taken.
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    unsigned base = 10;
    if (i + 1 < value.size() && value[i] == '0') {
        char p = value[i + 1];
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    std::uint32_t result = 0;
    for (; i < value.size(); ++i) {
        char c = value[i];
        unsigned d = (c >= '0' && c <= '9')   ? static_cast<unsigned>(c - '0')
                     : (c >= 'a' && c <= 'f') ? static_cast<unsigned>(c - 'a' + 10)
                     : (c >= 'A' && c <= 'F') ? static_cast<unsigned>(c - 'A' + 10)
                                              : 99u;
        if (d >= base) break;
        result = result * base + d;
    }
    if (negative) result = 0u - result;
    return static_cast<int>(result);
}

}  // namespace plat::detail
