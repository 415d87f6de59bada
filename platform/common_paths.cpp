// Names that must not be written: a photo's name on every platform (path_leaves_folder) and a
// download's (download_name_refused), and a name as Windows opens it (windows_name_length).
// Nothing here asks the system: what Windows makes of a name is checked the same way on both
// backends.
#include "common.h"

#include <cstring>
#include <initializer_list>

namespace plat {

namespace {

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with the superscript digits 1-3 of the ANSI code
// page), CONIN$ and CONOUT$ name devices in every folder, with any extension and in any
// case: "nul.jpg" writes to nothing, "COM1" to a serial port.
bool is_device_name(const char* seg, const char* end) {
    const char* stem_end = seg;
    while (stem_end < end && *stem_end != '.') ++stem_end;
    while (stem_end > seg && stem_end[-1] == ' ') --stem_end;  // "NUL .txt" is NUL too
    const std::size_t n = static_cast<std::size_t>(stem_end - seg);
    char stem[8];
    if (n < 3 || n > 7) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = seg[i];
        stem[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    stem[n] = '\0';
    for (const char* d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (std::strcmp(stem, d) == 0) return true;
    if (n == 4 && (std::strncmp(stem, "COM", 3) == 0 || std::strncmp(stem, "LPT", 3) == 0)) {
        const unsigned char digit = static_cast<unsigned char>(stem[3]);
        return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

// Characters no Windows file name may hold; '\' and '/' separate segments instead.
bool forbidden_in_name(unsigned char c) { return c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr; }

}  // namespace

namespace {

// path_leaves_folder's rules, with the first one the name breaks.
NameRefusal folder_refusal(const char* name) {
    if (name == nullptr || name[0] == '\0') return NameRefusal::empty;
    if (name[0] == '/' || name[0] == '\\') return NameRefusal::absolute;
    // A colon names a drive ("C:x") or a Windows alternate stream: never a plain name.
    if (std::strchr(name, ':') != nullptr) return NameRefusal::colon;
    const char* seg = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            // Windows drops trailing dots and blanks of a segment, so ". ." and "..." may
            // also climb: a segment of only dots and blanks with two or more dots leaves.
            int dots = 0;
            bool only = true;
            for (const char* q = seg; q < p; ++q) {
                if (*q == '.') ++dots;
                else if (*q != ' ') only = false;
            }
            if (only && dots >= 2) return NameRefusal::climbs;
            // Any other segment that ends in a dot or a blank names another file than it
            // says on Windows ("photo." is "photo"); "." alone stays the folder itself.
            const bool current = p - seg == 1 && *seg == '.';
            if (p > seg && !current && (p[-1] == '.' || p[-1] == ' ')) return NameRefusal::trailing_dot_or_blank;
            if (is_device_name(seg, p)) return NameRefusal::device;
            if (*p == '\0') {
                // "sub\" and "sub\." name the folder, not a file in it.
                if (p == seg || current) return NameRefusal::folder;
                break;
            }
            seg = p + 1;
        } else if (forbidden_in_name(static_cast<unsigned char>(*p))) {
            return NameRefusal::forbidden_char;
        }
    }
    return NameRefusal::none;
}

}  // namespace

std::size_t windows_name_length(const char* name) {
    if (name == nullptr) return 0;
    std::size_t n = std::strlen(name);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '.')) --n;
    return n;
}

bool path_leaves_folder(const char* name) { return folder_refusal(name) != NameRefusal::none; }

namespace {

// Extensions that a file browser or the shell acts on: shell files it reads or follows when
// it shows a folder (their icons and targets may lie on another machine) and what a click
// runs, installs, connects or mounts: programs, scripts, installers, help and control panel
// files, data links, web archives, notebooks that carry files, disk images, as mail programs
// block them. Lower case, without the dot. No image format a photo comes in is among them:
// "img" and "iso" are disk images, which a click mounts and shows as a drive.
// clang-format off
constexpr const char* kShellExtensions[] = {
    // shell files: shortcuts, links to places and searches, saved searches, themes
    "appcontent-ms", "appref-ms", "deskthemepack", "desklink", "library-ms", "lnk", "pif", "scf", "search-ms",
    "searchconnector-ms", "settingcontent-ms", "theme", "themepack", "url", "website",
    // data links, web archives and notebooks, which a click opens with what they point to or carry
    "mht", "mhtml", "one", "udl",
    // disk images, which a click mounts (their files then carry no mark of where they came from)
    "img", "iso", "vhd", "vhdx",
    // programs, libraries, installers and packages
    "ade", "adp", "app", "application", "appx", "appxbundle", "bgi", "cab", "com", "cpl", "diagcab", "dll", "drv",
    "exe", "gadget", "jar", "jnlp", "mcf", "msc", "msi", "msix", "msixbundle", "msp", "mst", "msu", "ocx", "scr",
    "sys", "xbap", "xll",
    // scripts and the files that carry them
    "asp", "aspx", "asx", "bas", "bat", "cdxml", "chm", "cmd", "cnt", "csh", "fxp", "grp", "hlp", "hpj", "hta", "htc",
    "inf", "ins", "isp", "its", "js", "jse", "ksh", "mad", "maf", "mag", "mam", "maq", "mar", "mas", "mat", "mau",
    "mav", "maw", "mda", "mdb", "mde", "mdt", "mdw", "mdz", "msh", "msh1", "msh1xml", "msh2", "msh2xml", "mshxml",
    "ops", "osd", "pl", "plg", "prf", "prg", "printerexport", "ps1", "ps1xml", "ps2", "ps2xml", "psc1", "psc2",
    "psd1", "psm1", "pssc", "py", "pyc", "pyo", "pyw", "pyz", "pyzw", "reg", "sct", "shb", "shs", "vb", "vbe", "vbp",
    "vbs", "vsmacros", "vsw", "webpnp", "ws", "wsb", "wsc", "wsf", "wsh", "xnk",
    // certificates, which a click offers to install
    "cer", "crt", "der",
};
// clang-format on

bool same_ignoring_case(const char* a, const char* a_end, const char* b) {
    for (; a < a_end; ++a, ++b) {
        if (*b == '\0') return false;
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (x != *b) return false;
    }
    return *b == '\0';
}

// Where Windows ends the segment [seg, end): its trailing dots and blanks are dropped.
const char* windows_end(const char* seg, const char* end) {
    while (end > seg && (end[-1] == '.' || end[-1] == ' ')) --end;
    return end;
}

// The extension of the segment [seg, end), after its last dot; null when it has no dot.
const char* extension(const char* seg, const char* end) {
    const char* dot = end;
    while (dot > seg && dot[-1] != '.') --dot;
    return dot == seg ? nullptr : dot;
}

// A class id for an extension (".{...}"): the shell shows such a folder, or opens such a
// file, as the object the id names, whatever the segment holds.
bool class_id(const char* seg, const char* end) {
    const char* ext = extension(seg, end);
    return ext != nullptr && ext < end && *ext == '{';
}

// A last segment with an extension the shell acts on.
bool shell_extension(const char* seg, const char* end) {
    const char* ext = extension(seg, end);
    if (ext == nullptr) return false;
    for (const char* e : kShellExtensions)
        if (same_ignoring_case(ext, end, e)) return true;
    return false;
}

// "<name>.~<pid>-<n>": the form of the temporary file a download is written to beside its
// final name (quenda/photo.cpp); a name of that form could be taken for one.
bool temporary_form(const char* seg, const char* end) {
    auto digits_back = [&](const char* p) {  // start of the digits that end at p
        while (p > seg && p[-1] >= '0' && p[-1] <= '9') --p;
        return p;
    };
    const char* p = digits_back(end);  // <n>
    if (p == end || p == seg || p[-1] != '-') return false;
    const char* q = digits_back(p - 1);  // <pid>
    if (q == p - 1) return false;
    if (q > seg && q[-1] == '-') --q;  // a pid printed negative
    return q - seg >= 2 && q[-1] == '~' && q[-2] == '.';
}

}  // namespace

NameRefusal photo_name_refusal(const char* name) {
    if (const NameRefusal r = folder_refusal(name); r != NameRefusal::none) return r;
    const char* seg = name;
    for (const char* p = name;; ++p) {
        if (*p != '/' && *p != '\\' && *p != '\0') continue;
        const char* end = windows_end(seg, p);
        if (same_ignoring_case(seg, end, "desktop.ini")) return NameRefusal::desktop_ini;
        if (class_id(seg, end)) return NameRefusal::class_id;
        if (*p == '\0') {
            if (shell_extension(seg, end)) return NameRefusal::shell_extension;
            return temporary_form(seg, end) ? NameRefusal::temporary_form : NameRefusal::none;
        }
        seg = p + 1;
    }
}

bool download_name_refused(const char* name) { return photo_name_refusal(name) != NameRefusal::none; }

}  // namespace plat
