// The INI readers on any file text: the profile reader Quenda takes Zennor.ini with, and the
// user settings Tolvix keeps its port, interval and card keys in (an INI file on POSIX).
// Reads stay within their buffers and end in a zero byte; a value written is read back
// exactly, whatever else the file holds.
//
// Input: the file's text, then optionally a zero byte, a value name, a zero byte and a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Work() {
    static const fs::path work = [] {
        fs::path p = fs::current_path() / "ini-fuzz";
        fs::create_directories(p / "cfg" / "fuzzkey");
        plat::set_env("XDG_CONFIG_HOME", (p / "cfg").string().c_str());
        return p;
    }();
    return work;
}

void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A text read into a buffer of `size` bytes: within it, zero-terminated, no longer than reported.
void ReadProfile(const std::string& path, const char* section, const char* key) {
    for (std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{300}}) {
        char* out = new char[size];
        const std::size_t n = plat::profile_string(path.c_str(), section, key, "dflt", out, size);
        if (n >= size || out[n] != '\0' || std::strlen(out) != n) std::abort();
        delete[] out;
    }
    (void)plat::profile_int(path.c_str(), section, key, -7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = all.find('\0');
    const std::string text = all.substr(0, cut);
    std::string name = "port:", value = "1";
    if (cut != std::string::npos) {
        const std::size_t cut2 = all.find('\0', cut + 1);
        name = all.substr(cut + 1, cut2 == std::string::npos ? std::string::npos : cut2 - cut - 1);
        value = cut2 == std::string::npos ? std::string() : all.substr(cut2 + 1);
        value = value.c_str();
    }

    // Zennor.ini as Quenda reads it (the same file rules on every platform).
    const std::string ini = (Work() / "Zennor.ini").string();
    Write(ini, text);
    for (const char* section : {"SEND", "COMPINFO", "DIR"})
        for (const char* key : {"IP", "PORT", "COMPID", "SERVICEPATH"}) ReadProfile(ini, section, key);
    if (!name.empty()) ReadProfile(ini, "software\\FuzzKey", name.c_str());

#ifndef _WIN32
    // Tolvix's settings file (on Windows they live in the registry).
    Write(Work() / "cfg" / "fuzzkey" / "fuzzkey.ini", text);
    const char* key = "\\software\\FuzzKey\\";
    char small[8], big[512];
    for (const char* n : {"interval:", "port:", "cardkeyA:", "cardkeyB:", name.c_str()}) {
        int rc = plat::user_setting_read(key, n, small, sizeof small);
        if ((rc == plat::kOk || rc == plat::kTooSmall) && std::strlen(small) >= sizeof small) std::abort();
        rc = plat::user_setting_read(key, n, big, sizeof big);
        if ((rc == plat::kOk || rc == plat::kTooSmall) && std::strlen(big) >= sizeof big) std::abort();
    }
    if (plat::user_setting_write(key, name.c_str(), value.c_str()) == plat::kOk) {
        std::string back(value.size() + 2, '\0');
        if (plat::user_setting_read(key, name.c_str(), back.data(), back.size()) != plat::kOk) std::abort();
        if (std::strcmp(back.c_str(), value.c_str()) != 0) std::abort();  // not read back as written
    }
#endif
    return 0;
}
