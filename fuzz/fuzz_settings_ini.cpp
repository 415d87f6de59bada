// The INI readers on any file text: the profile reader Quenda takes Zennor.ini with, and the
// user settings Tolvix keeps its port, interval and card keys in (an INI file on POSIX).
// Reads stay within their buffers and end in a zero byte; a value written is read back
// exactly, whatever else the file holds.
//
// Input: the file's text, then optionally a zero byte, a value name, a zero byte and a value.
//
// On POSIX the readers run over the text in memory (posix/ini.h), the very code the files
// are read with once read whole: no file is written per input. Windows has its own readers
// (GetPrivateProfileString, the registry), so there (the stored inputs' replay) the text
// goes through a file and the profile functions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include "platform/posix/ini.h"
#endif

namespace {

#ifdef _WIN32
const std::string& IniPath() {
    static const std::string path = [] {
        namespace fs = std::filesystem;
        fs::path p = fs::current_path() / "ini-fuzz";
        fs::create_directories(p);
        return (p / "Zennor.ini").string();
    }();
    return path;
}

struct Profile {
    explicit Profile(std::string_view text) {
        std::ofstream(IniPath(), std::ios::binary | std::ios::trunc)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::size_t string(const char* section, const char* key, char* out, std::size_t size) const {
        return plat::profile_string(IniPath().c_str(), section, key, "dflt", out, size);
    }
    int integer(const char* section, const char* key) const {
        return plat::profile_int(IniPath().c_str(), section, key, -7);
    }
};
#else
struct Profile {
    explicit Profile(std::string_view text) : text_(text) {}
    std::size_t string(const char* section, const char* key, char* out, std::size_t size) const {
        return plat::posix::profile_string_in(text_, section, key, "dflt", out, size);
    }
    int integer(const char* section, const char* key) const {
        return plat::posix::profile_int_in(text_, section, key, -7);
    }
    std::string_view text_;
};
#endif

// A text read into a buffer of `size` bytes: within it, zero-terminated, no longer than
// reported. Each buffer is an array of exactly its size, so a byte written past it shows.
template <std::size_t size>
void ReadInto(const Profile& profile, const char* section, const char* key) {
    char out[size];
    const std::size_t n = profile.string(section, key, out, size);
    if (n >= size || out[n] != '\0' || std::strlen(out) != n) std::abort();
}

// Zennor.ini as Quenda reads it (ReadConfig): each key into a buffer of the size Quenda
// gives it.
void ReadAsQuenda(const Profile& profile) {
    ReadInto<64>(profile, "SEND", "IP");
    (void)profile.integer("SEND", "PORT");
    ReadInto<64>(profile, "COMPINFO", "IP");
    ReadInto<5>(profile, "COMPINFO", "COMPID");
    ReadInto<128>(profile, "DIR", "SERVICEPATH");
}

// A key the input names, into the smallest buffers and a large one, and as a number.
void ReadNamed(const Profile& profile, const char* key) {
    ReadInto<1>(profile, "software\\FuzzKey", key);
    ReadInto<5>(profile, "software\\FuzzKey", key);
    ReadInto<300>(profile, "software\\FuzzKey", key);
    (void)profile.integer("software\\FuzzKey", key);
}

#ifndef _WIN32
// Tolvix's settings file (on Windows they live in the registry), read and written in memory.
void Settings(std::string_view file, const std::string& name, const std::string& value) {
    std::string text(file);
    const char* key = "\\software\\FuzzKey\\";
    char small[8], big[512];
    for (const char* n : {"port:", name.c_str()}) {
        int rc = plat::posix::user_setting_read_in(text, key, n, small, sizeof small);
        if ((rc == plat::kOk || rc == plat::kTooSmall) && std::strlen(small) >= sizeof small) std::abort();
        rc = plat::posix::user_setting_read_in(text, key, n, big, sizeof big);
        if ((rc == plat::kOk || rc == plat::kTooSmall) && std::strlen(big) >= sizeof big) std::abort();
    }
    if (plat::posix::user_setting_write_in(&text, key, name.c_str(), value.c_str()) == plat::kOk) {
        std::string back(value.size() + 2, '\0');
        if (plat::posix::user_setting_read_in(text, key, name.c_str(), back.data(), back.size()) != plat::kOk)
            std::abort();
        if (std::strcmp(back.c_str(), value.c_str()) != 0) std::abort();  // not read back as written
    }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = all.find('\0');
    const std::string_view text = all.substr(0, cut);
    std::string name = "port:", value = "1";
    if (cut != std::string_view::npos) {
        const std::size_t cut2 = all.find('\0', cut + 1);
        name = all.substr(cut + 1, cut2 == std::string_view::npos ? std::string_view::npos : cut2 - cut - 1);
        value = cut2 == std::string_view::npos ? std::string() : std::string(all.substr(cut2 + 1));
        value = value.c_str();
    }

    const Profile profile(text);
    ReadAsQuenda(profile);
    if (!name.empty()) ReadNamed(profile, name.c_str());
#ifndef _WIN32
    Settings(text, name, value);
#endif
    return 0;
}
