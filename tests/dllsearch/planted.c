/* A library planted where no library of ours should be looked for: the tests copy it under
 * the name of one the system loads (Ozmic, 3DES, the reader library) into the current
 * directory or a PATH folder of a program. When anything loads it, it appends one line to
 * the file named by CC_PLANT_MARKER. It offers the reader entries, so that a program that
 * imports them would start with it. */
#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#define RF_CARDDLL_BUILD
#include "rf_carddll.h"

static void Mark(void) {
    const char* path = getenv("CC_PLANT_MARKER");
    FILE* f = path ? fopen(path, "a") : NULL;
    if (f) {
        fputs("a planted library was loaded\n", f);
        fclose(f);
    }
}

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)self, (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) Mark();
    return TRUE;
}
#else
__attribute__((constructor)) static void Attach(void) { Mark(); }
#endif

RF_API int RF_CALL ReadCardMsg(int port, const char* keyA, const char* keyB, char* out1, char* out2, char* out3,
                               char* out4) {
    (void)port, (void)keyA, (void)keyB, (void)out1, (void)out2, (void)out3, (void)out4;
    return -1;
}

RF_API int RF_CALL Reader_beep(int port, int code) {
    (void)port, (void)code;
    return 0;
}
