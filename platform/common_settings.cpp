// Profiles and user settings: the checks of both backends (platform/<system>/profile.cpp and
// settings.cpp). A key path is cut to plain names here, so that the POSIX backend can make
// file and folder names of it.
#include "common.h"

#include <cstring>

namespace plat {
namespace detail {

int settings_key_path(const char* key, char* out, std::size_t size) {
    if (key == nullptr) return kInvalid;
    std::size_t begin = 0, end = std::strlen(key);
    while (begin < end && key[begin] == '\\') ++begin;
    while (end > begin && key[end - 1] == '\\') --end;
    if (begin == end || end - begin >= size || end - begin > 255) return kInvalid;
    // Every part must be a plain name: the POSIX backend turns the last one into a file
    // and folder name.
    std::size_t part_start = begin;
    for (std::size_t i = begin; i <= end; ++i) {
        if (i == end || key[i] == '\\') {
            std::size_t len = i - part_start;
            if (len == 0) return kInvalid;
            if ((len == 1 && key[part_start] == '.') ||
                (len == 2 && key[part_start] == '.' && key[part_start + 1] == '.'))
                return kInvalid;
            part_start = i + 1;
        } else if (key[i] == '/' || static_cast<unsigned char>(key[i]) < 0x20) {
            return kInvalid;
        }
    }
    std::memcpy(out, key + begin, end - begin);
    out[end - begin] = '\0';
    return kOk;
}

namespace {
// The blanks the settings file's reader drops around a name (posix/ini.cpp): a name that
// begins or ends in one would be written as one name and read as another.
bool blank_at_end(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
}  // namespace

bool valid_setting_name(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > 255) return false;
    if (blank_at_end(name[0]) || name[0] == ';') return false;
    for (const char* p = name; *p; ++p) {
        if (*p == '=' || *p == '[' || *p == ']' || *p == '\r' || *p == '\n') return false;
    }
    return !blank_at_end(name[std::strlen(name) - 1]);
}

bool valid_setting_value(const char* value) {
    if (value == nullptr) return false;
    for (const char* p = value; *p; ++p) {
        if (*p == '\r' || *p == '\n') return false;
    }
    return true;
}

}  // namespace detail

using namespace detail;

/* ---- Profiles ---- */

std::size_t profile_string(const char* path, const char* section, const char* key, const char* def, char* out,
                           std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    if (path == nullptr || section == nullptr || key == nullptr) {
        out[0] = '\0';
        return 0;
    }
    return backend_profile_string(path, section, key, def != nullptr ? def : "", out, size);
}

int profile_int(const char* path, const char* section, const char* key, int def) {
    if (path == nullptr || section == nullptr || key == nullptr) return def;
    return backend_profile_int(path, section, key, def);
}

/* ---- User settings ---- */

int user_setting_read(const char* key, const char* name, char* out, std::size_t size) {
    char path[256];
    if (out == nullptr || size == 0) return kInvalid;
    out[0] = '\0';
    if (settings_key_path(key, path, sizeof path) != kOk || !valid_setting_name(name)) return kInvalid;
    return backend_user_setting_read(path, name, out, size);
}

int user_setting_write(const char* key, const char* name, const char* value) {
    char path[256];
    if (settings_key_path(key, path, sizeof path) != kOk || !valid_setting_name(name) || !valid_setting_value(value))
        return kInvalid;
    return backend_user_setting_write(path, name, value);
}

int user_setting_write_number(const char* key, const char* name, std::uint32_t value) {
    char path[256];
    if (settings_key_path(key, path, sizeof path) != kOk || !valid_setting_name(name)) return kInvalid;
    return backend_user_setting_write_number(path, name, value);
}

int user_setting_remove_key(const char* key) {
    char path[256];
    if (settings_key_path(key, path, sizeof path) != kOk) return kInvalid;
    return backend_user_setting_remove_key(path);
}

}  // namespace plat
