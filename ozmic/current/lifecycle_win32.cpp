// Attach and detach of the current build on Windows: DllMain binds 3DES.dll from where a site
// installs it (Ozmic.dll's folder, the program's, the system folder, the Windows folder; never
// the current directory or PATH), and a failure to load it makes the loader refuse Ozmic.dll.
// Ozmic links nothing of the system's own, so this talks to Win32 directly (through the
// header-only loader).
#include <windows.h>

#include "lifecycle.h"
#include "platform/win32/load_beside.h"

ozmic::DesEntry g_DES = nullptr;
ozmic::DesEntry g_DES3 = nullptr;

namespace {
HMODULE g_hPackDLL = nullptr;

ozmic::DesEntry Entry(HMODULE module, const char* name) {
    // Through a generic function pointer: GetProcAddress's type says nothing of the entry's.
    return reinterpret_cast<ozmic::DesEntry>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
}  // namespace

int InitPosGlobalVar() {
    g_hPackDLL = plat::win32::load_searched(reinterpret_cast<const void*>(&InitPosGlobalVar), "3DES.dll");
    if (!g_hPackDLL) return -1;
    g_DES = Entry(g_hPackDLL, "_DES");
    g_DES3 = Entry(g_hPackDLL, "_DES3");
    return 0;
}

int ClosePosGlobalVar() {
    if (g_hPackDLL) {
        g_DES = nullptr;
        g_DES3 = nullptr;
        FreeLibrary(g_hPackDLL);
        g_hPackDLL = nullptr;
    }
    return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH: return InitPosGlobalVar() == 0 ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        // At process exit (reserved != null) 3DES.dll may already be gone: leave it to the
        // system. On FreeLibrary, release it.
        if (reserved == nullptr) ClosePosGlobalVar();
        return TRUE;
    default: return TRUE;
    }
}
