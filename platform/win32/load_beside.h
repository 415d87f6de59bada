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

/* Loads `name` from the folder of the module (program or DLL) that holds the code at
 * `anchor`, or from `name` itself when it is an absolute path; never through the system's
 * search, which would try the current directory and PATH. The library's own dependencies
 * are looked for beside it first. Null when it is not there or does not load. */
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
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace plat::win32

#endif
