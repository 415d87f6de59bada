// Libraries by their Windows file names: "Ozmic.dll" is loaded as "libOzmic.so.1", else
// "libOzmic.so".
#include "internal.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include "cc_version.h"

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

namespace {

// What the loader said of the failed loads of one library: the first account that speaks of
// another file (a dependency missing, a symbol unresolved) says more than "not found".
struct LoadFailure {
    char text[512] = {};
    bool about_other = false;

    void note(const char* tried) {
        const char* said = ::dlerror();
        if (said == nullptr || about_other) return;
        const char* base = std::strrchr(tried, '/');
        base = base != nullptr ? base + 1 : tried;
        const bool other = std::strstr(said, base) != said && std::strstr(said, tried) != said;
        if (text[0] == '\0' || other) {
            std::snprintf(text, sizeof text, "%s", said);
            about_other = other;
        }
    }
};

// dlopen's search for a bare name, then the running program's folder: Windows looks there
// too, dlopen of a bare name does not.
void* open_searched(const char* file, LoadFailure* failure, LibrarySearch* search) {
    note_looked(search, file, std::strlen(file));
    void* h = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) failure->note(file);
    if (h != nullptr || std::strchr(file, '/') != nullptr) return h;
    char exe[kMaxPath];
    int n = executable_path(exe, sizeof exe);
    if (n <= 0) return nullptr;
    char* slash = std::strrchr(exe, '/');
    std::size_t folder = slash != nullptr ? static_cast<std::size_t>(slash - exe + 1) : 0;
    if (folder + std::strlen(file) >= sizeof exe) return nullptr;
    std::strcpy(exe + folder, file);
    note_looked(search, exe, std::strlen(exe));
    h = ::dlopen(exe, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) failure->note(exe);
    return h;
}

// The file the loader took for a handle, as it names it.
void note_file(void* handle, LibrarySearch* search) {
    link_map* map = nullptr;
    if (search == nullptr || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return;
    std::snprintf(search->file, sizeof search->file, "%s", map->l_name);
}

}  // namespace

int backend_library_open(const char* windows_name, void** handle, LibrarySearch* search) {
    char file[kMaxPath];
    if (library_file_name(windows_name, file, sizeof file) < 0) return kNoLibrary;
    // Our libraries ship under their SONAME ("libOzmic.so.1") and need no bare link; the bare
    // name serves libraries without a version (the outside ones, a build's test libraries).
    char versioned[kMaxPath];
    LoadFailure failure;
    int v = std::snprintf(versioned, sizeof versioned, "%s.%s", file, CC_VERSION_MAJOR);
    void* h =
        v > 0 && static_cast<std::size_t>(v) < sizeof versioned ? open_searched(versioned, &failure, search) : nullptr;
    if (h == nullptr) h = open_searched(file, &failure, search);
    if (h == nullptr) {
        note_os_text(failure.text);
        return kNoLibrary;
    }
    note_file(h, search);
    *handle = h;
    return kOk;
}

namespace {

// A loaded object whose file is called one of `names`; its path.
struct LoadedSearch {
    const char* names[2];
    char path[kMaxPath];
    bool found;
};

int find_loaded(struct dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<LoadedSearch*>(data);
    const char* path = info->dlpi_name;
    if (path == nullptr || path[0] == '\0') return 0;
    const char* base = std::strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    for (const char* name : search->names) {
        if (std::strcmp(base, name) != 0 || std::strlen(path) >= sizeof search->path) continue;
        std::strcpy(search->path, path);
        search->found = true;
        return 1;
    }
    return 0;
}

}  // namespace

int backend_library_open_loaded(const char* windows_name, void** handle) {
    LoadedSearch search{};
    char file[kMaxPath], versioned[kMaxPath];
    if (library_file_name(windows_name, file, sizeof file) < 0) return kNotFound;
    const int v = std::snprintf(versioned, sizeof versioned, "%s.%s", file, CC_VERSION_MAJOR);
    search.names[0] = file;
    search.names[1] = v > 0 && static_cast<std::size_t>(v) < sizeof versioned ? versioned : file;
    ::dl_iterate_phdr(find_loaded, &search);
    if (!search.found) return kNotFound;
    void* h = ::dlopen(search.path, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return kNotFound;
    *handle = h;
    return kOk;
}

int backend_library_file_path(void* handle, char* out, std::size_t size) {
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        map->l_name[0] == '\0')
        return kIo;
    // The path the loader took may hold "..": the file's own path reads better.
    char real[PATH_MAX];
    const char* path = ::realpath(map->l_name, real) != nullptr ? real : map->l_name;
    const std::size_t n = std::strlen(path);
    if (n >= size) return kTooSmall;
    std::memcpy(out, path, n + 1);
    return static_cast<int>(n);
}

void backend_library_search_paths(const char* module_file, const char* file_name, LibraryPaths* out) {
    if (path_beside(module_file, file_name, out->path[0], sizeof out->path[0]) != 0) out->count = 1;
}

void* backend_library_symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

void backend_library_close(void* handle) { ::dlclose(handle); }

}  // namespace plat::detail
