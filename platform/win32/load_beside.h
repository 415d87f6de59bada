/*
 * Loads a library from the folder of the module that asks for it (platform/beside.h), with
 * the system calls that takes. Header only, for the platform layer's backend and for Ozmic's
 * attach hook, which links nothing of the layer.
 */
#ifndef CC_PLATFORM_WIN32_LOAD_BESIDE_H
#define CC_PLATFORM_WIN32_LOAD_BESIDE_H

#include <windows.h>

#include "platform/beside.h"

namespace plat::win32 {

/* Loads the library at the full path `path`, and the libraries it imports from its own
 * folder and the system's alone: a dependency missing beside it is not taken from the
 * current directory or PATH, where the older search (LOAD_WITH_ALTERED_SEARCH_PATH) still
 * looks after the library's folder. A Windows without these search flags (Vista and 7
 * before their loader update) refuses them as an invalid parameter; only then is the older
 * search used. */
inline HMODULE load_with_own_dependencies(const char* path) {
    HMODULE h = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (h == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        h = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return h;
}

/* Loads `name` from the folder of the module (program or DLL) that holds the code at
 * `anchor`, or from `name` itself when it is an absolute path; never through the system's
 * search, which would try the current directory and PATH. The library's own dependencies
 * are looked for beside it and among the system's (load_with_own_dependencies). Null when
 * it is not there or does not load. */
inline HMODULE load_beside(const void* anchor, const char* name) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(anchor), &self))
        return nullptr;
    char module[4096];
    const DWORD n = GetModuleFileNameA(self, module, sizeof module);
    if (n == 0 || n >= sizeof module) return nullptr;  // a cut path would name another folder
    char path[4096];
    if (path_beside(module, name, path, sizeof path) == 0) return nullptr;
    // Both search forms take the library's folder from its last backslash: with a forward
    // slash in the path the system would pass over the folder (and the older form fall back
    // to the standard search, PATH included).
    for (char* p = path; *p != '\0'; ++p)
        if (*p == '/') *p = '\\';
    return load_with_own_dependencies(path);
}

}  // namespace plat::win32

#endif
