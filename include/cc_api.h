/* Export and calling-convention marking shared by the public headers.
 *
 * Every function of the libraries is a plain C function with an undecorated name and the C
 * calling convention (cdecl on 32-bit Windows, stated explicitly so that a caller compiled
 * with another default, such as /Gz or -mrtd, still calls correctly).
 *
 * On Windows a consumer sees the functions marked for import; the libraries' own builds
 * define OZMIC_BUILD or QUENDA_BUILD and see them marked for export. Elsewhere only the
 * libraries' own builds make them visible. */
#ifndef CC_API_H
#define CC_API_H

#if defined(_WIN32)
#define CC_CALL __cdecl
#define CC_DLL_EXPORT __declspec(dllexport)
#define CC_DLL_IMPORT __declspec(dllimport)
#else
#define CC_CALL
#define CC_DLL_EXPORT __attribute__((visibility("default")))
#define CC_DLL_IMPORT
#endif

/* Export marking for a library's own sources (the stand-ins use it too). */
#define CC_EXPORT CC_DLL_EXPORT

#ifdef __cplusplus
#define CC_EXTERN_C extern "C"
#else
#define CC_EXTERN_C
#endif

#endif
