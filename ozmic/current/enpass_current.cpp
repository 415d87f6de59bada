// The password exports of the current build: enpassword through 3DES's _DES, and the pair
// en_pwd / depassword that only this build offers.
#include "enpass.h"
#include "lifecycle.h"
#include "ozmic.h"

extern "C" CC_EXPORT void enpassword(const unsigned char* InPut, unsigned char* OutPut) {
    ozmic::EnpasswordThrough(g_DES, InPut, OutPut);
}

extern "C" CC_EXPORT void en_pwd(const unsigned char* InPut, unsigned char* pkey, unsigned char* OutPut) {
    ozmic::PreparePassword(InPut, pkey, OutPut);
}

extern "C" CC_EXPORT void depassword(unsigned char* InPut, unsigned char* OutPut) {
    ozmic::DecodePassword(InPut, OutPut);
}
