// Private profile (INI) reads with the rules of the Windows profile functions: the file is
// read whole and the text reader (posix/ini.h) finds the value in it.
#include "internal.h"
#include "platform/copytext.h"
#include "posix/ini.h"

#include <string>

namespace plat {

namespace {

// The text of the file at a Windows-style path; empty when it cannot be read, which gives
// every key its default, as a missing file does on Windows.
std::string file_text(const char* path) {
    std::string text;
    char native[detail::kMaxPath];
    if (native_path(path, native, sizeof native) < 0 || !posix::read_whole_file(native, &text)) text.clear();
    return text;
}

std::string_view strip_quotes(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The key's value with its quotes stripped, when the text holds the key.
bool find_value(std::string_view text, const char* section, const char* key, std::string_view* value) {
    const posix::IniFind f = posix::ini_lookup(text, section, key);
    if (!f.key_found) return false;
    *value = strip_quotes(f.line.value);
    return true;
}

// Both take checked arguments (def not null, out of size >= 1).
std::size_t string_in(std::string_view text, const char* section, const char* key, const char* def, char* out,
                      std::size_t size) {
    std::string_view value;
    if (!find_value(text, section, key, &value)) {
        value = def;
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    }
    return plat::copy_text(out, size, value.data(), value.size());
}

int int_in(std::string_view text, const char* section, const char* key, int def) {
    std::string_view value;
    if (!find_value(text, section, key, &value) || value.empty()) return def;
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

}  // namespace

namespace detail {

std::size_t backend_profile_string(const char* path, const char* section, const char* key, const char* def, char* out,
                                   std::size_t size) {
    return string_in(file_text(path), section, key, def, out, size);
}

int backend_profile_int(const char* path, const char* section, const char* key, int def) {
    return int_in(file_text(path), section, key, def);
}

}  // namespace detail

namespace posix {

// The checks of profile_string and profile_int (platform/common_settings.cpp), but for the
// path: there is none.
std::size_t profile_string_in(std::string_view text, const char* section, const char* key, const char* def, char* out,
                              std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    if (section == nullptr || key == nullptr) {
        out[0] = '\0';
        return 0;
    }
    return string_in(text, section, key, def != nullptr ? def : "", out, size);
}

int profile_int_in(std::string_view text, const char* section, const char* key, int def) {
    if (section == nullptr || key == nullptr) return def;
    return int_in(text, section, key, def);
}

}  // namespace posix

}  // namespace plat
