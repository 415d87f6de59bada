// Attach hooks of the current build on POSIX. A shared object cannot refuse its own load, so
// lib3DES.so is a load-time dependency (DT_NEEDED): the loader refuses libOzmic.so when it
// is missing. The constructor then only takes a handle on it and resolves the entries.
#include <dlfcn.h>

#include "lifecycle.h"

ozmic::DesEntry g_DES = nullptr;
ozmic::DesEntry g_DES3 = nullptr;

namespace {
void* g_hPackDLL = nullptr;
}

int InitPosGlobalVar() {
    // Already mapped as our dependency; RTLD_NOLOAD only takes a reference on it.
    g_hPackDLL = dlopen("lib3DES.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!g_hPackDLL) g_hPackDLL = dlopen("lib3DES.so", RTLD_NOW | RTLD_LOCAL);
    if (!g_hPackDLL) return -1;
    g_DES = reinterpret_cast<ozmic::DesEntry>(dlsym(g_hPackDLL, "_DES"));
    g_DES3 = reinterpret_cast<ozmic::DesEntry>(dlsym(g_hPackDLL, "_DES3"));
    return 0;
}

int ClosePosGlobalVar() {
    if (g_hPackDLL) {
        g_DES = nullptr;
        g_DES3 = nullptr;
        dlclose(g_hPackDLL);
        g_hPackDLL = nullptr;
    }
    return 0;
}

__attribute__((constructor)) static void OzmicAttach() { InitPosGlobalVar(); }
__attribute__((destructor)) static void OzmicDetach() { ClosePosGlobalVar(); }
