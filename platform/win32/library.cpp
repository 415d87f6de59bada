// Libraries through LoadLibraryExA and GetProcAddress, each looked for in the folders of the
// module this layer is linked into (win32/load_beside.h).
#include "win32/common_win.h"
#include "win32/load_beside.h"

#include <cstring>

namespace plat::detail {

// Opens libraries, finds their symbols and files, and lists the paths a search would try, leaving
// the choice of folders to the win32 search helpers. A handle comes from a fresh load or from a
// module already in the process; it then serves symbol and path lookups until it is closed.
// Results that do not fit the caller's buffer are refused, not cut.
int backend_library_file_name(const char* windows_name, char* out, std::size_t size) {
    std::size_t n = std::strlen(windows_name);
    if (n >= size) return kTooSmall;
    std::memcpy(out, windows_name, n + 1);
    return static_cast<int>(n);
}

int backend_library_open(const char* windows_name, void** handle, LibrarySearch* search) {
    // No error box for a missing library: the caller reports it.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // This function's own address is the anchor, so the search begins in the folder of the module
    // that holds this code, which may be a DLL and not the program.
    HMODULE h = win32::load_searched(reinterpret_cast<const void*>(&backend_library_open), windows_name, search);
    // Read before SetErrorMode restores the old mode, since a later system call may change the
    // last error.
    const DWORD why = h == nullptr ? GetLastError() : ERROR_SUCCESS;
    SetErrorMode(old);
    if (h == nullptr) {
        if (why != ERROR_SUCCESS) note_os_error(static_cast<long>(why));
        return kNoLibrary;
    }
    *handle = reinterpret_cast<void*>(h);
    return kOk;
}

int backend_library_open_loaded(const char* windows_name, void** handle) {
    HMODULE h = nullptr;
    // With flags 0 the module's reference count goes up, so this handle too must be given back
    // through backend_library_close.
    if (!GetModuleHandleExA(0, windows_name, &h) || h == nullptr) return kNotFound;
    *handle = reinterpret_cast<void*>(h);
    return kOk;
}

int backend_library_file_path(void* handle, char* out, std::size_t size) {
    char path[4096];
    const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(handle), path, sizeof path);
    // A cut path is reported as n equal to the buffer's size, so it fails here and is not passed
    // on as a whole one.
    if (n == 0 || n >= sizeof path) return kIo;
    if (n >= size) return kTooSmall;
    std::memcpy(out, path, n + 1);
    return static_cast<int>(n);
}

static_assert(sizeof(LibraryPaths::path) / sizeof(LibraryPaths::path[0]) >= win32::kSearchFolders,
              "a path for every folder of the search");

void backend_library_search_paths(const char* module_file, const char* file_name, LibraryPaths* out) {
    if (is_absolute_path(file_name)) {
        const std::size_t n = std::strlen(file_name);
        if (n < sizeof out->path[0]) std::memcpy(out->path[out->count++], file_name, n + 1);
        return;
    }
    char folders[win32::kSearchFolders][win32::kFolderSize];
    const int count = win32::search_folders(module_file, folders);
    // The count moves on only when the joined path fits. After a 0 the next folder reuses the same
    // slot, so the list has no gaps.
    for (int i = 0; i < count && out->count < 4; ++i)
        if (win32::path_in(folders[i], file_name, out->path[out->count], sizeof out->path[0]) != 0) ++out->count;
}

void* backend_library_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void backend_library_close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace plat::detail
