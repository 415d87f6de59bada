// The POSIX backend's INI scanner, shared by the profile reader and the user settings, and
// both readers over a text in memory: the files are read whole and handed to them, and the
// settings fuzzer calls them on its inputs directly.
#ifndef CC_PLATFORM_POSIX_INI_H
#define CC_PLATFORM_POSIX_INI_H

#include <cstddef>
#include <string>
#include <string_view>

namespace plat::posix {

std::string_view trim_blanks(std::string_view s);
bool equal_nocase(std::string_view a, std::string_view b);
/* Reads a whole file (at most 16 MiB); false when it is missing or unreadable. */
bool read_whole_file(const char* native_path, std::string* out);

/* One line of an INI text, classified. */
struct IniLine {
    enum Kind { blank, section, entry } kind;
    std::string_view name;   // section name or key, trimmed
    std::string_view value;  // entry value, trimmed (empty without '=')
    bool has_equals;
};
IniLine classify_line(std::string_view line);

/* What a look-up found in an INI text, by the rules of the Windows profile functions: the
 * first section of that name only, the first entry of the key in it, a line without '='
 * naming no key. Whoever needs to say why a default applies (no section, no key) reads it
 * here. */
struct IniFind {
    bool section_found;  // a section of that name is there
    bool key_found;      // and holds the key: line is its entry
    IniLine line;
    std::size_t line_number;  // 1-based, of the key's entry; 0 when not found
};
IniFind ini_lookup(std::string_view text, std::string_view section, std::string_view key);
/* Finds `key` in section `section` of `text`, the first match. */
bool ini_find(std::string_view text, std::string_view section, std::string_view key, IniLine* found);

/* ---- The readers over a text in memory ----------------------------------------------
 * profile_string, profile_int, user_setting_read and user_setting_write (platform.h), each
 * with the same checks and results, on the text of the file instead of the file. */

/* The value profile_string gives for a file holding `text`. */
std::size_t profile_string_in(std::string_view text, const char* section, const char* key, const char* def, char* out,
                              std::size_t size);
/* The value profile_int gives for a file holding `text`. */
int profile_int_in(std::string_view text, const char* section, const char* key, int def);
/* What user_setting_read gives when the key's settings file holds `text`. */
int user_setting_read_in(std::string_view text, const char* key, const char* name, char* out, std::size_t size);
/* What user_setting_write does to the key's settings file holding *text: kOk with *text the
 * file as it would be written; kInvalid (and *text unchanged) where it refuses. */
int user_setting_write_in(std::string* text, const char* key, const char* name, const char* value);

}  // namespace plat::posix

#endif
