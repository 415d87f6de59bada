// The INI rules of the Windows profile functions, for the POSIX backend.
#include "posix/ini.h"

#include <cstdio>

namespace plat::posix {

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool read_whole_file(const char* native_path, std::string* out) {
    std::FILE* f = std::fopen(native_path, "rb");
    if (f == nullptr) return false;
    out->clear();
    char buf[4096];
    std::size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out->size() + n > (16u << 20)) {
            ok = false;
            break;
        }
        out->append(buf, n);
    }
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    return ok;
}

IniLine classify_line(std::string_view line) {
    IniLine r{IniLine::blank, {}, {}, false};
    std::string_view t = trim_blanks(line);
    if (t.empty()) return r;
    if (t.front() == '[') {
        // Without its ']' the line is no section header (Windows reads it as a key line).
        std::size_t close = t.find(']');
        if (close != std::string_view::npos) {
            r.kind = IniLine::section;
            r.name = trim_blanks(t.substr(1, close - 1));
            return r;
        }
    }
    r.kind = IniLine::entry;
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        r.name = t;
        return r;
    }
    r.name = trim_blanks(t.substr(0, eq));
    r.value = trim_blanks(t.substr(eq + 1));
    r.has_equals = true;
    return r;
}

bool ini_find(std::string_view text, std::string_view section, std::string_view key, IniLine* found) {
    // Windows looks in the first section of that name only, and a line without '=' names
    // no key.
    bool in_section = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        IniLine line = classify_line(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.kind == IniLine::section) {
            if (in_section) return false;
            in_section = equal_nocase(line.name, trim_blanks(section));
        } else if (line.kind == IniLine::entry && in_section && line.has_equals &&
                   equal_nocase(line.name, trim_blanks(key))) {
            *found = line;
            return true;
        }
    }
    return false;
}

}  // namespace plat::posix
