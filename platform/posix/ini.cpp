// The INI rules of the Windows profile functions, for the POSIX backend.
#include "posix/ini.h"

#include <cstdio>

namespace plat::posix {

// Looks up a key in INI text held in memory, line by line. ini_lookup cuts the text at each '\n'
// and has classify_line sort a line into blank, section or entry; ini_find narrows its result to
// the line found. Names and values are views into the caller's text, which must outlive them.
static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// On false, *out is untouched if the open failed, otherwise it may hold part of the file.
bool read_whole_file(const char* native_path, std::string* out) {
    std::FILE* f = std::fopen(native_path, "rb");
    if (f == nullptr) return false;
    out->clear();
    char buf[4096];
    std::size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before appending, so *out never passes 16 MiB; a file of exactly 16777216 bytes
        // is still accepted.
        if (out->size() + n > (16u << 20)) {
            ok = false;
            break;
        }
        out->append(buf, n);
    }
    // fread returns 0 at the end and on an error alike; ferror tells them apart.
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
            // Text after the ']' is ignored: "[ab] x" has close at 3 and gives "ab".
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
    // Split at the first '=', so "a = b=c" gives name "a" and value "b=c".
    r.name = trim_blanks(t.substr(0, eq));
    r.value = trim_blanks(t.substr(eq + 1));
    r.has_equals = true;
    return r;
}

IniFind ini_lookup(std::string_view text, std::string_view section, std::string_view key) {
    // Windows looks in the first section of that name only, and a line without '=' names
    // no key.
    IniFind r{false, false, IniLine{IniLine::blank, {}, {}, false}, 0};
    const std::string_view want_section = trim_blanks(section), want_key = trim_blanks(key);
    bool in_section = false;
    std::size_t pos = 0, number = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        // Without a final '\n' this puts pos one past the size, which ends the loop.
        pos = end + 1;
        ++number;
        // Outside the section only a section line matters, and only such a line can begin,
        // after its blanks, with '['.
        if (!in_section) {
            std::size_t first = 0;
            while (first < raw.size() && is_blank(raw[first])) ++first;
            if (first == raw.size() || raw[first] != '[') continue;
        }
        IniLine line = classify_line(raw);
        if (line.kind == IniLine::section) {
            // The next header ends the search with section_found set and key_found false, so a
            // missing key differs from a missing section.
            if (in_section) return r;
            in_section = equal_nocase(line.name, want_section);
            r.section_found = r.section_found || in_section;
        } else if (line.kind == IniLine::entry && in_section && line.has_equals && equal_nocase(line.name, want_key)) {
            // The first of duplicate keys wins; its line number counts from 1.
            r.key_found = true;
            r.line = line;
            r.line_number = number;
            return r;
        }
    }
    return r;
}

bool ini_find(std::string_view text, std::string_view section, std::string_view key, IniLine* found) {
    const IniFind f = ini_lookup(text, section, key);
    // When the key is absent, *found keeps its old content.
    if (f.key_found) *found = f.line;
    return f.key_found;
}

}  // namespace plat::posix
