// The POSIX backend's INI scanner, shared by the profile reader and the user settings.
#ifndef CC_PLATFORM_POSIX_INI_H
#define CC_PLATFORM_POSIX_INI_H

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

/* Finds `key` in section `section` of `text`, the first match. */
bool ini_find(std::string_view text, std::string_view section, std::string_view key, IniLine* found);

}  // namespace plat::posix

#endif
