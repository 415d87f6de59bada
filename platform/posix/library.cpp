// Libraries by their Windows file names: "Ozmic.dll" is loaded as "libOzmic.so".
#include "internal.h"

#include <cstring>
#include <dlfcn.h>
#include <strings.h>

namespace plat::detail {

int backend_library_file_name(const char* windows_name, char* out, std::size_t size) {
    std::size_t n = std::strlen(windows_name);
    if (n <= 4 || strcasecmp(windows_name + n - 4, ".dll") != 0) return kInvalid;
    // Keep any folder part; only the file part gains "lib" and ".so".
    std::size_t base = n;
    while (base > 0 && windows_name[base - 1] != '\\' && windows_name[base - 1] != '/') --base;
    if (base == n - 4) return kInvalid;  // nothing before ".dll"
    std::size_t len = base + 3 + (n - 4 - base) + 3;
    if (len >= size) return kTooSmall;
    std::size_t o = 0;
    for (std::size_t i = 0; i < base; ++i) out[o++] = windows_name[i] == '\\' ? '/' : windows_name[i];
    std::memcpy(out + o, "lib", 3);
    o += 3;
    std::memcpy(out + o, windows_name + base, n - 4 - base);
    o += n - 4 - base;
    std::memcpy(out + o, ".so", 4);
    return static_cast<int>(len);
}

int backend_library_open(const char* windows_name, void** handle) {
    char file[kMaxPath];
    if (library_file_name(windows_name, file, sizeof file) < 0) return kNoLibrary;
    void* h = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr && std::strchr(file, '/') == nullptr) {
        // Windows looks in the program's folder; dlopen of a bare name does not.
        char exe[kMaxPath];
        int n = executable_path(exe, sizeof exe);
        if (n > 0) {
            char* slash = std::strrchr(exe, '/');
            std::size_t folder = slash != nullptr ? static_cast<std::size_t>(slash - exe + 1) : 0;
            if (folder + std::strlen(file) < sizeof exe) {
                std::strcpy(exe + folder, file);
                h = ::dlopen(exe, RTLD_NOW | RTLD_LOCAL);
            }
        }
    }
    if (h == nullptr) return kNoLibrary;
    *handle = h;
    return kOk;
}

void* backend_library_symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

void backend_library_close(void* handle) { ::dlclose(handle); }

}  // namespace plat::detail
