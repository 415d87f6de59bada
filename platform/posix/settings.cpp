// User settings as a small INI file under the user's configuration folder. Values are
// written in quotes so that blanks and quotes survive the profile rules on the way back.
#include "internal.h"
#include "platform/copytext.h"
#include "posix/errors.h"
#include "posix/ini.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::detail {

using posix::IniLine;

namespace {

constexpr char kNumberPrefix[] = "dword:";

// "software\Tolvix" -> folder "<config>/tolvix" and file "<config>/tolvix/tolvix.ini".
bool settings_paths(const char* key_path, std::string* folder, std::string* file) {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return false;
        base = std::string(home) + "/.config";
    }
    std::string_view key(key_path);
    std::size_t slash = key.rfind('\\');
    std::string last(slash == std::string_view::npos ? key : key.substr(slash + 1));
    for (char& c : last) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    *folder = base + "/" + last;
    *file = *folder + "/" + last + ".ini";
    return true;
}

int make_folders(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno_to_error(errno);
        }
    }
    return kOk;
}

// `text` with `name` set to raw_value in the key's section: the first entry of that name in
// the first section of that name is replaced; a missing entry goes after the section's last
// line that is not blank, a missing section at the end.
std::string with_setting(const std::string& text, const char* key_path, const char* name,
                         const std::string& raw_value) {
    const std::string new_line = std::string(name) + "=" + raw_value;
    std::string result;
    bool in_section = false, done = false, seen_section = false;
    std::size_t pos = 0;
    std::size_t section_end = std::string::npos;  // where to add when the name is missing
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + pos, (end == std::string::npos ? text.size() : end) - pos);
        IniLine l = posix::classify_line(line);
        if (l.kind == IniLine::section) {
            in_section = !seen_section && posix::equal_nocase(l.name, key_path);
            if (in_section) seen_section = true;
        }
        if (!done && in_section && l.kind == IniLine::entry && posix::equal_nocase(l.name, name)) {
            result += new_line + "\n";
            done = true;
        } else {
            result.append(line);
            result += "\n";
            if (in_section && l.kind != IniLine::blank) section_end = result.size();
        }
        pos = next;
    }
    if (!done) {
        if (section_end != std::string::npos) {
            result.insert(section_end, new_line + "\n");
        } else {
            if (!result.empty()) result += "\n";
            result += "[" + std::string(key_path) + "]\n" + new_line + "\n";
        }
    }
    return result;
}

// Writes `file` whole, through a temporary file beside it and a rename, so that a crash never
// leaves half a file. The file holds the card-access keys: a new one is 0600, and a rewrite
// keeps the mode the file had (the temporary file replaces it under a rename, taking its own
// mode).
int write_atomically(const std::string& file, const std::string& text) {
    struct stat old_st;
    const mode_t mode = ::stat(file.c_str(), &old_st) == 0 ? (old_st.st_mode & 07777) : 0600;
    std::string tmp = file + ".tmp." + std::to_string(::getpid());
    std::remove(tmp.c_str());  // a leftover of a crashed writer of this pid
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno_to_error(errno);
    if (::fchmod(fd, mode) != 0) {
        int e = errno;
        ::close(fd);
        std::remove(tmp.c_str());
        return errno_to_error(e);
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        int e = errno;
        ::close(fd);
        std::remove(tmp.c_str());
        return errno_to_error(e);
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fflush(f) == 0) && ok;
    ok = (::fsync(::fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), file.c_str()) != 0) {
        int e = errno;
        std::remove(tmp.c_str());
        return ok ? errno_to_error(e) : kIo;
    }
    return kOk;
}

// Sets `name` in the key's section of its file (made with its folders when missing).
int write_line(const char* key_path, const char* name, const std::string& raw_value) {
    std::string folder, file;
    if (!settings_paths(key_path, &folder, &file)) return kIo;
    int err = make_folders(folder);
    if (err != kOk) return err;
    std::string text;
    if (!posix::read_whole_file(file.c_str(), &text)) {
        if (::access(file.c_str(), F_OK) == 0) return kIo;  // there, but unreadable
        text.clear();
    }
    return write_atomically(file, with_setting(text, key_path, name, raw_value));
}

// A text value is written in quotes, so that blanks and quotes survive the INI rules.
std::string quoted(const char* value) { return "\"" + std::string(value) + "\""; }

// The value of `name` in the key's section of a settings file's text.
int value_in(std::string_view text, const char* key_path, const char* name, char* out, std::size_t size) {
    IniLine line;
    if (!posix::ini_find(text, key_path, name, &line) || !line.has_equals) return kNotFound;
    std::string_view v = line.value;
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        v = v.substr(1, v.size() - 2);
    } else if (v.substr(0, sizeof kNumberPrefix - 1) == kNumberPrefix) {
        return kWrongType;  // the .reg notation of a number value
    }
    return plat::copy_text(out, size, v.data(), v.size()) == v.size() ? kOk : kTooSmall;
}

}  // namespace

int backend_user_setting_read(const char* key, const char* name, char* out, std::size_t size) {
    std::string folder, file, text;
    if (!settings_paths(key, &folder, &file)) return kNotFound;
    if (!posix::read_whole_file(file.c_str(), &text)) {
        return ::access(file.c_str(), F_OK) == 0 ? kAccess : kNotFound;
    }
    return value_in(text, key, name, out, size);
}

int backend_user_setting_write(const char* key, const char* name, const char* value) {
    return write_line(key, name, quoted(value));
}

int backend_user_setting_write_number(const char* key, const char* name, std::uint32_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%08x", kNumberPrefix, static_cast<unsigned>(value));
    return write_line(key, name, buf);
}

int backend_user_setting_remove_key(const char* key) {
    std::string folder, file;
    if (!settings_paths(key, &folder, &file)) return kOk;
    if (std::remove(file.c_str()) != 0 && errno != ENOENT) return errno_to_error(errno);
    ::rmdir(folder.c_str());  // only when empty; other files stay
    return kOk;
}

}  // namespace plat::detail

namespace plat::posix {

// The checks of user_setting_read and user_setting_write (platform/common_settings.cpp).
int user_setting_read_in(std::string_view text, const char* key, const char* name, char* out, std::size_t size) {
    char path[256];
    if (out == nullptr || size == 0) return kInvalid;
    out[0] = '\0';
    if (detail::settings_key_path(key, path, sizeof path) != kOk || !detail::valid_setting_name(name)) return kInvalid;
    return detail::value_in(text, path, name, out, size);
}

int user_setting_write_in(std::string* text, const char* key, const char* name, const char* value) {
    char path[256];
    if (text == nullptr || detail::settings_key_path(key, path, sizeof path) != kOk ||
        !detail::valid_setting_name(name) || !detail::valid_setting_value(value))
        return kInvalid;
    *text = detail::with_setting(*text, path, name, detail::quoted(value));
    return kOk;
}

}  // namespace plat::posix
