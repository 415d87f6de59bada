// The older build's only export of its own: enpassword computed inside the library. It has
// no en_pwd, no depassword, and binds no outside library, so it has no attach work either.
#include "enpass.h"
#include "ozmic.h"

extern "C" CC_EXPORT void enpassword(const unsigned char* InPut, unsigned char* OutPut) {
    ozmic::EnpasswordInside(InPut, OutPut);
}
