/*
 * Loads a library for the module that asks for it, from the folders where a site installs
 * one (platform/beside.h joins the names), with the system calls that takes. Header only,
 * for the platform layer's backend and for Ozmic's attach hook, which links nothing of the
 * layer.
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

constexpr int kSearchFolders = 4;
constexpr DWORD kFolderSize = 1024;

/* The folders where the module whose file is `module_file` looks for a library, in order,
 * each once: its own folder, the program's, the system folder (GetSystemDirectory; for a
 * 32-bit program on 64-bit Windows the system redirects it to SysWOW64, as for any program),
 * the Windows folder. The ordinary search without the current folder and PATH, where
 * someone else may have put a library of that name. Returns how many were written; a folder
 * the system cannot say, or says cut, is left out. */
inline int search_folders(const char* module_file, char (&folders)[kSearchFolders][kFolderSize]) {
    int count = 0;
    auto add = [&](const char* folder, std::size_t n) {
        // Kept without a separator at the end, as the system gives its own folders, except
        // for a drive's root ("C:\").
        if (n > 3 && (folder[n - 1] == '\\' || folder[n - 1] == '/')) --n;
        if (n == 0 || n >= kFolderSize) return;
        char f[kFolderSize];
        std::memcpy(f, folder, n);
        f[n] = '\0';
        for (int i = 0; i < count; ++i)
            if (same_folder(folders[i], f)) return;
        std::memcpy(folders[count++], f, n + 1);
    };
    add(module_file, folder_length(module_file));
    char buf[kFolderSize];
    DWORD n = GetModuleFileNameA(nullptr, buf, kFolderSize);
    if (n > 0 && n < kFolderSize) add(buf, folder_length(buf));  // a cut path would name another folder
    n = GetSystemDirectoryA(buf, kFolderSize);
    if (n < kFolderSize) add(buf, n);
    n = GetWindowsDirectoryA(buf, kFolderSize);
    if (n < kFolderSize) add(buf, n);
    return count;
}

/* `name` in `folder`, with a separator between when the folder has none at its end (as the
 * system gives its own folders); as path_beside otherwise. */
inline std::size_t path_in(const char* folder, const char* name, char* out, std::size_t size) {
    char f[kFolderSize + 1];
    std::size_t n = std::strlen(folder);
    if (n >= kFolderSize) return 0;
    std::memcpy(f, folder, n);
    if (n > 0 && f[n - 1] != '\\' && f[n - 1] != '/') f[n++] = '\\';
    f[n] = '\0';
    return path_beside(f, name, out, size);
}

/* The file of the module (program or DLL) that holds the code at `anchor`; false when the
 * system cannot say, or says it cut. */
inline bool module_file_of(const void* anchor, char* out, DWORD size) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(anchor), &self))
        return false;
    const DWORD n = GetModuleFileNameA(self, out, size);
    return n > 0 && n < size;
}

/* Whether a file stands at `path`: absent only when the system says there is none (a file
 * it cannot look at is tried, and its load says why). */
inline bool file_there(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        return why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND && why != ERROR_INVALID_NAME &&
               why != ERROR_BAD_NETPATH;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

/* Loads `path`, its separators made backslashes: both search forms of
 * load_with_own_dependencies take the library's folder from its last backslash, and with a
 * forward slash the system would pass over the folder (and the older form fall back to the
 * standard search, PATH included). */
inline HMODULE load_path(char* path, LibrarySearch* search) {
    for (char* p = path; *p != '\0'; ++p)
        if (*p == '/') *p = '\\';
    if (search != nullptr) {
        const std::size_t n = std::strlen(path);
        if (n < sizeof search->file) std::memcpy(search->file, path, n + 1);
    }
    return load_with_own_dependencies(path);
}

/* Loads library `name` for the module (program or DLL) that holds the code at `anchor`: an
 * absolute path as it is, any other name from the first of its search_folders that holds a
 * file of that name (a relative name with folders from below each). A file found that does
 * not load ends the search with its error: another copy further on is not taken in its
 * place. The library's own dependencies are looked for beside it and among the system's
 * (load_with_own_dependencies). Null when no folder holds it (ERROR_MOD_NOT_FOUND) or it
 * does not load (the system's error). `search`, when given, says which file was loaded, or
 * found, and the folders looked in. */
inline HMODULE load_searched(const void* anchor, const char* name, LibrarySearch* search = nullptr) {
    char path[kFolderSize];
    if (is_absolute_path(name)) {
        const std::size_t n = std::strlen(name);
        if (n >= sizeof path) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        std::memcpy(path, name, n + 1);
        note_looked(search, path, folder_length(path));
        if (!file_there(path)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return load_path(path, search);
    }
    char module[kFolderSize];
    char folders[kSearchFolders][kFolderSize];
    const int count = module_file_of(anchor, module, sizeof module) ? search_folders(module, folders) : 0;
    for (int i = 0; i < count; ++i) {
        note_looked(search, folders[i], std::strlen(folders[i]));
        if (path_in(folders[i], name, path, sizeof path) == 0 || !file_there(path)) continue;
        return load_path(path, search);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

}  // namespace plat::win32

#endif
