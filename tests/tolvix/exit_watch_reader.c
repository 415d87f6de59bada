/* A reader library for the end-to-end test that watches how Tolvix ends. It finds no card
 * on every poll, and it puts a handler into the C runtime's exit list of the process, where
 * the program's own objects are destroyed when it returns from WinMain. That handler runs
 * after those destructors (the list runs newest first, and this one is registered at load),
 * while the polling thread still polls: it notes whether the thread reached the reader
 * again, through objects already destroyed, in the file named by TOLVIX_EXIT_WATCH. A
 * program that ends without running the exit list leaves no file. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "rf_carddll.h"

static volatile LONG g_polls;

RF_API int RF_CALL ReadCardMsg(int port, const char *keyA, const char *keyB, char *out1, char *out2,
                               char *out3, char *out4) {
  (void)port, (void)keyA, (void)keyB, (void)out1, (void)out2, (void)out3, (void)out4;
  InterlockedIncrement(&g_polls);
  Sleep(20);
  return -2;
}

RF_API int RF_CALL Reader_beep(int port, int code) {
  (void)port, (void)code;
  return 0;
}

static int __cdecl AtExit(void) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("TOLVIX_EXIT_WATCH", path, sizeof path);
  if (n == 0 || n >= sizeof path) return 0;
  LONG before = g_polls;
  DWORD end = GetTickCount() + 3000;
  while (g_polls == before && (LONG)(end - GetTickCount()) > 0) Sleep(10);
  FILE *f = fopen(path, "w");
  if (f) {
    fprintf(f, "exit-time destructors ran while the polling thread was alive; it polled %ld more time(s) after them\n",
            (long)(g_polls - before));
    fclose(f);
  }
  return 0;
}

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved) {
  (void)inst, (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    /* The process's list, not this library's own (which runs when the library unloads). */
    typedef void *(__cdecl * OnExit)(int(__cdecl *)(void));
    OnExit onexit = (OnExit)(void *)GetProcAddress(GetModuleHandleA("msvcrt.dll"), "_onexit");
    if (onexit) onexit(AtExit);
  }
  return TRUE;
}
