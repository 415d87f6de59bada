/* What Tolvix expects of the site's contactless card reader library, which it binds from its
 * own folder, the system folder or the Windows folder: only these two entries, built with
 * either calling convention (Tolvix calls them so that __cdecl and __stdcall both work). A
 * site ships the reader vendor's rf_carddll; the stand-in (standins/rfcard) implements the
 * same entries for tests and demonstrations, and its RF_CARDDLL_STDCALL build is __stdcall.
 * Not installed with the libraries' headers: no application calls the reader itself. */
#ifndef RF_CARDDLL_H
#define RF_CARDDLL_H

#include "cc_api.h"

#if defined(RF_CARDDLL_STDCALL) && defined(_WIN32) && defined(__i386__)
#define RF_CALL __stdcall
#elif defined(_WIN32)
#define RF_CALL __cdecl
#else
#define RF_CALL
#endif

#if defined(RF_CARDDLL_BUILD)
#define RF_API CC_EXTERN_C CC_EXPORT
#elif defined(_WIN32)
#define RF_API CC_EXTERN_C __declspec(dllimport)
#else
#define RF_API CC_EXTERN_C
#endif

/* Reads the card on the reader at `port`. keyA is 8 and keyB 16 decimal digits (the
 * card-access keys). Each out buffer is 16 bytes; out2 receives the card number.
 * Result: 0..99999999 success (the read value), -2 no card, anything else a failure. */
RF_API int RF_CALL ReadCardMsg(int port, const char *keyA, const char *keyB,
                               char *out1, char *out2, char *out3, char *out4);

/* Sounds the reader's buzzer; the codes are the vendor's. The result means nothing to us. */
RF_API int RF_CALL Reader_beep(int port, int code);

#endif
