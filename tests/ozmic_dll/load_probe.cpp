// Loads one library by path and reports through the exit code: 0 loaded, 3 refused.
// The tests copy it beside a library into an empty folder, so that nothing but that folder
// (and the system) can satisfy what the library needs at load.
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// A refused dlopen leaves its error text behind; that is not a leak of ours.
extern "C" int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(argv[1]);
    if (!h) return 3;
    FreeLibrary(h);
#else
    void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    dlclose(h);
#endif
    return 0;
}
