/* Stand-in for the outside cipher library 3DES (3DES.dll / lib3DES.so).
 *
 * Any library offering these two entries under these names serves; Ozmic resolves them
 * by name when it is loaded. Blocks and keys are raw bytes, byte 0 most significant;
 * key parity bits are ignored.
 *
 *   _DES(mode, in, key, out)   single DES on the 8 bytes at `in` under the 8-byte `key`,
 *                              into the 8 bytes at `out` (may be `in`).
 *                              mode 1 encrypts (what the password cipher relies on),
 *                              mode 0 decrypts; returns 0. Any other mode, or a null
 *                              pointer, writes nothing and returns -1.
 *   _DES3(mode, in, key, out)  two-key triple DES, EDE, on one 8-byte block under the
 *                              16-byte key K1 (bytes 0-7), K2 (bytes 8-15):
 *                              mode 1 encrypts E_K1(D_K2(E_K1(x))), mode 0 decrypts;
 *                              results as for _DES. Ozmic binds it and never calls it.
 *
 * Built with the C calling convention; built with DES3_STDCALL (the des3_stdcall target), the
 * entries are __stdcall on 32-bit Windows, exported under the same plain names, as some
 * sites' libraries are. Ozmic calls either (platform/outside_call.h).
 */
#ifndef STANDIN_DES3_H
#define STANDIN_DES3_H

#include "cc_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(DES3_STDCALL) && defined(_WIN32) && defined(__i386__)
#define DES3_CALL __stdcall
#else
#define DES3_CALL
#endif

/* The shape Ozmic resolves by name. */
typedef int (*des3_entry_fn)(int mode, char *in, char *key, char *out);

/* The stand-ins' mark: what this library stands in for (standins/standin.h). */
CC_EXPORT const char *cc_standin(void);

CC_EXPORT int DES3_CALL _DES(int mode, char *in, char *key, char *out);
CC_EXPORT int DES3_CALL _DES3(int mode, char *in, char *key, char *out);

#ifdef __cplusplus
}
#endif

#endif
