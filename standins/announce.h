/* Every stand-in library says what it is when it is loaded, on standard error, with the
 * file it was loaded from: one that reached a site's machine, or was picked up in place of
 * the site's own, shows in the first lines of every program that loads it. The words are
 * those of its mark, the export cc_standin (standins/standin.h), which checks and --version
 * read.
 *
 * Include it in exactly one source of a stand-in library, the one that defines cc_standin.
 * It adds the hook that runs at load: a constructor on POSIX, DllMain on Windows. */
#ifndef STANDIN_ANNOUNCE_H
#define STANDIN_ANNOUNCE_H

#include "cc_api.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <stdio.h>
#endif

CC_EXTERN_C CC_EXPORT const char* cc_standin(void);

#if defined(_WIN32)
CC_EXTERN_C BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved);
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        /* A program without a console (Tolvix.exe) has no standard error: nothing to say. */
        HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        if (err != NULL && err != INVALID_HANDLE_VALUE) {
            char path[MAX_PATH] = "";
            char line[MAX_PATH + 160];
            DWORD written = 0;
            GetModuleFileNameA(self, path, sizeof path - 1);
            /* kernel32 only: the stand-in needs nothing a site's library would not. */
            lstrcpynA(line, cc_standin(), sizeof line - MAX_PATH - 8);
            lstrcatA(line, " (");
            lstrcatA(line, path);
            lstrcatA(line, ")\r\n");
            WriteFile(err, line, (DWORD)lstrlenA(line), &written, NULL);
        }
    }
    return TRUE;
}
#else
__attribute__((constructor)) static void standin_announce(void) {
    Dl_info self;
    const char* path = dladdr((void*)&cc_standin, &self) != 0 && self.dli_fname ? self.dli_fname : "?";
    fprintf(stderr, "%s (%s)\n", cc_standin(), path);
}
#endif

#endif
