/*
 * Where a library is looked for: beside the module (program or library) that loads it, and
 * nowhere else, so a library of the same name in the current directory or on PATH is never
 * taken. The one place that joins a module's folder and a library name, for the platform
 * layer's Windows backend and for Ozmic, which links nothing of the layer. Text only, no
 * system call; header only, like localtime.h.
 */
#ifndef CC_PLATFORM_BESIDE_H
#define CC_PLATFORM_BESIDE_H

#include <cstddef>
#include <cstring>

namespace plat {

/* Whether `path` is absolute the Windows way ("C:\x", "C:/x", "\\server\x", "\x", "/x"). */
inline bool is_absolute_path(const char* path) {
    const auto slash = [](char c) { return c == '\\' || c == '/'; };
    if (slash(path[0])) return true;
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return letter && path[1] == ':' && slash(path[2]);
}

/* The path of library `name` for the module whose file is `module_path`: `name` itself when
 * it is absolute, else `name` in the module's folder (a relative name with folders is taken
 * from there too). Returns the length written to `out`, or 0: an empty name, a name on a
 * drive but relative ("C:x.dll", the drive's current directory), a module path without a
 * folder, or a result that does not fit in `size` bytes. */
inline std::size_t path_beside(const char* module_path, const char* name, char* out, std::size_t size) {
    const std::size_t n = std::strlen(name);
    if (n == 0 || (n >= 2 && name[1] == ':' && !is_absolute_path(name))) return 0;
    std::size_t folder = 0;
    if (!is_absolute_path(name)) {
        for (std::size_t i = 0; module_path[i] != '\0'; ++i)
            if (module_path[i] == '\\' || module_path[i] == '/') folder = i + 1;
        if (folder == 0) return 0;
    }
    if (folder + n >= size) return 0;
    std::memcpy(out, module_path, folder);
    std::memcpy(out + folder, name, n + 1);
    return folder + n;
}

}  // namespace plat

#endif
