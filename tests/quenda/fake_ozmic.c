/* A stand-in packing library for the start-up tests: every export does nothing useful, and
 * each build variant leaves out the one named by QUENDA_FAKE_LACKS. */
#include "cc_api.h"

#define LACKS(name) (defined(QUENDA_FAKE_LACKS_##name))

#ifndef QUENDA_FAKE_LACKS_PackProc
CC_EXPORT int PackProc(void) { return -1; }
#endif
#ifndef QUENDA_FAKE_LACKS_RetPackProc
CC_EXPORT int RetPackProc(void) { return -1; }
#endif
#ifndef QUENDA_FAKE_LACKS_UnPackProc
CC_EXPORT int UnPackProc(void) { return -1; }
#endif
#ifndef QUENDA_FAKE_LACKS_UnRetPackProc
CC_EXPORT int UnRetPackProc(void) { return -1; }
#endif
#ifndef QUENDA_FAKE_LACKS_Init8583
CC_EXPORT void Init8583(void* rec) { (void)rec; }
#endif
#ifndef QUENDA_FAKE_LACKS_CheckKeySync
CC_EXPORT int CheckKeySync(void) { return -1; }
#endif
#ifndef QUENDA_FAKE_LACKS_enpassword
CC_EXPORT void enpassword(const unsigned char* in, unsigned char* out) {
    (void)in;
    out[0] = 0;
}
#endif
#ifndef QUENDA_FAKE_LACKS_CreateStaticKey
CC_EXPORT void CreateStaticKey(const unsigned char* seed, unsigned char* key) {
    (void)seed;
    for (int i = 0; i < 16; ++i) key[i] = 'F';
    key[16] = 0;
}
#endif
