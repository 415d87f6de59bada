/* Export marking shared by the libraries: plain C names, nothing else visible. */
#ifndef CC_API_H
#define CC_API_H

#if defined(_WIN32)
#define CC_EXPORT __declspec(dllexport)
#else
#define CC_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define CC_EXTERN_C extern "C"
#else
#define CC_EXTERN_C
#endif

#endif
