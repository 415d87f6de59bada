/*
 * Where a library is looked for, as text: the one place that joins a folder and a library
 * name, and the account of a search (which file was loaded, which folders were looked in),
 * for the platform layer's Windows backend and for Ozmic, which links nothing of the layer.
 * No system call; header only, like localtime.h.
 */
#ifndef CC_PLATFORM_BESIDE_H
#define CC_PLATFORM_BESIDE_H

#include <cstddef>
#include <cstring>

namespace plat {

/* What a search for a library found, for reasons and for tools that say which file is in use. */
struct LibrarySearch {
    /* The file loaded, or the one found that would not load; "" when none was found. */
    char file[1024] = {};
    /* Where it was looked for, in order, "; " between: on Windows the folders, on POSIX the
     * names given to the loader and the paths tried after them. Cut when it does not fit. */
    char looked[1024] = {};
};

/* Adds `n` bytes of `what` to search->looked, after "; " when it is not the first. */
inline void note_looked(LibrarySearch* search, const char* what, std::size_t n) {
    if (search == nullptr) return;
    std::size_t at = std::strlen(search->looked);
    const std::size_t room = sizeof search->looked - 1;
    if (at != 0) {
        for (const char* sep = "; "; *sep != '\0' && at < room; ++sep) search->looked[at++] = *sep;
    }
    for (std::size_t i = 0; i < n && at < room; ++i) search->looked[at++] = what[i];
    search->looked[at] = '\0';
}

/* Whether `path` is absolute the Windows way ("C:\x", "C:/x", "\\server\x", "\x", "/x"). */
inline bool is_absolute_path(const char* path) {
    const auto slash = [](char c) { return c == '\\' || c == '/'; };
    if (slash(path[0])) return true;
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return letter && path[1] == ':' && slash(path[2]);
}

/* The length of the folder part of `path`, its last separator included; 0 when it has none. */
inline std::size_t folder_length(const char* path) {
    std::size_t folder = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i)
        if (path[i] == '\\' || path[i] == '/') folder = i + 1;
    return folder;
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
        folder = folder_length(module_path);
        if (folder == 0) return 0;
    }
    if (folder + n >= size) return 0;
    std::memcpy(out, module_path, folder);
    std::memcpy(out + folder, name, n + 1);
    return folder + n;
}

/* Whether two folders are one, as Windows compares names: without regard to the case of
 * ASCII letters, and to one separator at the end. */
inline bool same_folder(const char* a, const char* b) {
    auto end = [](const char* s) {
        std::size_t n = std::strlen(s);
        return n > 0 && (s[n - 1] == '\\' || s[n - 1] == '/') ? n - 1 : n;
    };
    const std::size_t n = end(a);
    if (n != end(b)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x == '/') x = '\\';
        if (y == '/') y = '\\';
        if (x != y) return false;
    }
    return true;
}

}  // namespace plat

#endif
