// Checks shared by both backends: input is validated here once, then handed to the
// backend function of the same name, so both report the same error for the same input.
#include "common.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {
namespace detail {

bool valid_object_name(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    std::size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        if (*p == '/' || *p == '\\' || n >= kMaxObjectName) return false;
    }
    return true;
}

bool parse_ipv4(const char* text, std::uint32_t* network_order) {
    if (text == nullptr) return false;
    unsigned char bytes[4];
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.') return false;
            ++p;
        }
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 3) return false;
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        if (digits == 0 || value > 255) return false;
        bytes[part] = static_cast<unsigned char>(value);
    }
    if (*p != '\0') return false;
    std::memcpy(network_order, bytes, 4);  // bytes already in wire order
    return true;
}

bool valid_local_time(const LocalTime& t) {
    static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1601 || t.year > 30827) return false;
    if (t.month < 1 || t.month > 12) return false;
    unsigned days = kDays[t.month - 1];
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    if (t.month == 2 && leap) days = 29;
    if (t.day < 1 || t.day > days) return false;
    return t.hour < 24 && t.minute < 60 && t.second < 60 && t.millisecond < 1000;
}

int copy_text(const char* text, std::size_t len, char* out, std::size_t size) {
    if (size == 0) return kTooSmall;
    if (len < size) {
        std::memcpy(out, text, len);
        out[len] = '\0';
        return kOk;
    }
    std::memcpy(out, text, size - 1);
    out[size - 1] = '\0';
    return kTooSmall;
}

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

bool valid_setting_name(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > 255) return false;
    if (name[0] == ' ' || name[0] == '\t' || name[0] == ';') return false;
    for (const char* p = name; *p; ++p) {
        if (*p == '=' || *p == '[' || *p == ']' || *p == '\r' || *p == '\n') return false;
    }
    char last = name[std::strlen(name) - 1];
    return last != ' ' && last != '\t';
}

bool valid_setting_value(const char* value) {
    if (value == nullptr) return false;
    for (const char* p = value; *p; ++p) {
        if (*p == '\r' || *p == '\n') return false;
    }
    return true;
}

namespace {
thread_local int g_net_error = kOk;
thread_local long g_os_error = 0;
thread_local char g_os_text[256] = "";
thread_local bool g_os_failed = false;
}

int set_net_error(int err) {
    g_net_error = err;
    return err;
}

long note_os_error(long code) {
    g_os_error = code;
    g_os_text[0] = '\0';
    g_os_failed = true;
    return code;
}

void note_os_text(const char* text) {
    g_os_error = 0;
    std::snprintf(g_os_text, sizeof g_os_text, "%s", text != nullptr ? text : "");
    g_os_failed = true;
}

}  // namespace detail

using namespace detail;

const char* error_name(int err) {
    switch (err) {
    case kOk: return "ok";
    case kInvalid: return "invalid argument";
    case kNotFound: return "not found";
    case kNoLibrary: return "library cannot be loaded";
    case kNoSymbol: return "export missing";
    case kWrongType: return "wrong value type";
    case kTimedOut: return "timed out";
    case kRefused: return "connection refused";
    case kClosed: return "connection closed";
    case kAccess: return "access denied";
    case kExists: return "already exists";
    case kTooSmall: return "buffer too small";
    case kIo: return "system error";
    case kNotPlain: return "not a plain file";
    case kChanged: return "another file stands there";
    default: return "unknown error";
    }
}

int net_last_error() { return g_net_error; }

void clear_os_error() {
    g_os_error = 0;
    g_os_text[0] = '\0';
    g_os_failed = false;
}

long last_os_error(char* text, std::size_t size) {
    if (text == nullptr || size == 0) return g_os_error;
    text[0] = '\0';
    if (!g_os_failed) return 0;
    if (g_os_text[0] != '\0') {
        std::snprintf(text, size, "%s", g_os_text);
    } else {
        backend_os_error_text(g_os_error, text, size);
    }
    return g_os_error;
}

/* ---- Clock: the recording switch is process-wide and shared by both backends. ---- */

namespace {
std::once_flag g_clock_env_once;
std::atomic<bool> g_clock_recording{false};
std::mutex g_recorded_lock;
bool g_has_recorded = false;
LocalTime g_recorded{};

void read_clock_env() {
    std::call_once(g_clock_env_once, [] {
        const char* mode = std::getenv("CC_CLOCK_MODE");
        if (mode != nullptr && std::strcmp(mode, "record") == 0) g_clock_recording = true;
    });
}
}  // namespace

void set_clock_recording(bool on) {
    read_clock_env();  // an explicit switch wins over the environment from now on
    g_clock_recording = on;
}

bool clock_recording() {
    read_clock_env();
    return g_clock_recording;
}

bool recorded_clock(LocalTime* out) {
    std::lock_guard<std::mutex> hold(g_recorded_lock);
    if (!g_has_recorded) return false;
    if (out != nullptr) *out = g_recorded;
    return true;
}

void clear_recorded_clock() {
    std::lock_guard<std::mutex> hold(g_recorded_lock);
    g_has_recorded = false;
}

void local_time(LocalTime* out) {
    if (out != nullptr) backend_local_time(out);
}

int set_local_time(const LocalTime& t) {
    if (!valid_local_time(t) || !backend_validate_local_time(t)) return kInvalid;
    if (clock_recording()) {
        std::lock_guard<std::mutex> hold(g_recorded_lock);
        g_recorded = t;
        g_has_recorded = true;
        // A library that carries its own copy of this layer records into its own copy; a
        // test or demo in another module (or process) reads what it recorded from this file.
        const char* file = std::getenv("CC_CLOCK_RECORD_FILE");
        if (file != nullptr && file[0] != '\0') {
            if (std::FILE* f = std::fopen(file, "ab")) {
                std::fprintf(f, "%04u%02u%02u%02u%02u%02u\n", t.year, t.month, t.day, t.hour,
                             t.minute, t.second);
                std::fclose(f);
            }
        }
        return kOk;
    }
    return backend_set_local_time(t);
}

/* ---- Profiles ---- */

std::size_t profile_string(const char* path, const char* section, const char* key,
                           const char* def, char* out, std::size_t size) {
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

/* ---- Paths ---- */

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
bool forbidden_in_name(unsigned char c) {
    return c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr;
}

}  // namespace

bool path_leaves_folder(const char* name) {
    if (name == nullptr || name[0] == '\0') return true;
    if (name[0] == '/' || name[0] == '\\') return true;
    // A colon names a drive ("C:x") or a Windows alternate stream: never a plain name.
    if (std::strchr(name, ':') != nullptr) return true;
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
            if (only && dots >= 2) return true;
            // Any other segment that ends in a dot or a blank names another file than it
            // says on Windows ("photo." is "photo"); "." alone stays the folder itself.
            const bool current = p - seg == 1 && *seg == '.';
            if (p > seg && !current && (p[-1] == '.' || p[-1] == ' ')) return true;
            if (is_device_name(seg, p)) return true;
            if (*p == '\0') break;
            seg = p + 1;
        } else if (forbidden_in_name(static_cast<unsigned char>(*p))) {
            return true;
        }
    }
    return false;
}

namespace {

// Extensions that a file browser or the shell acts on: shell files it reads or follows when
// it shows a folder (their icons and targets may lie on another machine) and what a click
// runs, installs, connects or mounts: programs, scripts, installers, help and control panel
// files, data links, web archives, notebooks that carry files, disk images, as mail programs
// block them. Lower case, without the dot. No image format a photo comes in is among them:
// "img" and "iso" are disk images, which a click mounts and shows as a drive.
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

bool download_name_refused(const char* name) {
    if (path_leaves_folder(name)) return true;
    const char* seg = name;
    for (const char* p = name;; ++p) {
        if (*p != '/' && *p != '\\' && *p != '\0') continue;
        const char* end = windows_end(seg, p);
        if (same_ignoring_case(seg, end, "desktop.ini") || class_id(seg, end)) return true;
        if (*p == '\0') return shell_extension(seg, end) || temporary_form(seg, end);
        seg = p + 1;
    }
}

/* ---- Memory ---- */

void secure_wipe(void* p, std::size_t n) {
    if (p == nullptr || n == 0) return;
    std::memset(p, 0, n);
#if defined(__GNUC__) || defined(__clang__)
    // The compiler must assume the bytes are read here, so the memset above stays.
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
#endif
}

/* ---- User settings ---- */

int user_setting_read(const char* key, const char* name, char* out, std::size_t size) {
    char path[256];
    if (out == nullptr || size == 0) return kInvalid;
    out[0] = '\0';
    if (settings_key_path(key, path, sizeof path) != kOk || !valid_setting_name(name))
        return kInvalid;
    return backend_user_setting_read(path, name, out, size);
}

int user_setting_write(const char* key, const char* name, const char* value) {
    char path[256];
    if (settings_key_path(key, path, sizeof path) != kOk || !valid_setting_name(name) ||
        !valid_setting_value(value))
        return kInvalid;
    return backend_user_setting_write(path, name, value);
}

int user_setting_write_number(const char* key, const char* name, std::uint32_t value) {
    char path[256];
    if (settings_key_path(key, path, sizeof path) != kOk || !valid_setting_name(name))
        return kInvalid;
    return backend_user_setting_write_number(path, name, value);
}

int user_setting_remove_key(const char* key) {
    char path[256];
    if (settings_key_path(key, path, sizeof path) != kOk) return kInvalid;
    return backend_user_setting_remove_key(path);
}

}  // namespace plat
