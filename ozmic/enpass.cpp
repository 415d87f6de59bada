// Password and short-string ciphers: single DES on one prepared 8-byte block, and the
// double-block transform on one 16-byte string.
#include "enpass.h"

#include <cstdint>
#include <cstring>

#include "deskey.h"
#include "hexform.h"
#include "keymaterial.h"
#include "ozmic.h"
#include "platform/outside_call.h"
#include "platform/securewipe.h"

static_assert(sizeof(OZMIC_PASSWORD_KEY) == 17, "the password key is 16 hex digits");
static_assert(sizeof(OZMIC_PASSWORD_CODE_KEY) == 17, "the password-code key text is 16 characters");
static_assert(sizeof(OZMIC_PASSWORD_SUFFIX) == 3, "the password suffix is 2 digits");
static_assert(sizeof(OZMIC_SHORT_STRING_SEED) == 17, "the short-string seed key is 16 hex digits");

int hdtob(char c) noexcept { return ozmic::PasswordCipherHexValue(c); }

void htob(int value, char* bits4) noexcept {
    // Only the low four bits: a non-hex character cannot spill into its neighbour's nibble.
    for (int i = 0; i < 4; ++i) bits4[i] = (value >> (3 - i)) & 1 ? '1' : '0';
}

unsigned char btoc(const char* bits8) noexcept {
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 1) | (bits8[i] != '0' ? 1u : 0u);
    return static_cast<unsigned char>(v);
}

void hextodec(const char* input, unsigned char* output) noexcept {
    char text[16];
    bool ended = false;
    for (int i = 0; i < 16; ++i) {
        if (!ended && input[i] == '\0') ended = true;
        text[i] = ended ? '0' : input[i];
    }
    for (int pair = 0; pair < 8; ++pair) {
        char bits[8];  // the two nibbles joined, as "%4.4s%4.4s" would
        htob(hdtob(text[2 * pair]), bits);
        htob(hdtob(text[2 * pair + 1]), bits + 4);
        output[pair] = btoc(bits);
    }
}

void GetSSeed(char* OutPut_Str) noexcept {
    std::memcpy(OutPut_Str, OZMIC_SHORT_STRING_SEED, sizeof OZMIC_SHORT_STRING_SEED);
}

namespace ozmic {
namespace {

// The password block of en_pwd: the first six characters, filled on the left with '0' to
// six, the two suffix digits, and byte i raised by i.
void PrepareBlock(const unsigned char* in, unsigned char block[8]) noexcept {
    std::size_t n = 0;
    while (n < 6 && in[n]) ++n;
    std::memset(block, '0', 6 - n);
    std::memcpy(block + (6 - n), in, n);
    block[6] = static_cast<unsigned char>(OZMIC_PASSWORD_SUFFIX[0]);
    block[7] = static_cast<unsigned char>(OZMIC_PASSWORD_SUFFIX[1]);
    for (int i = 0; i < 8; ++i) block[i] = static_cast<unsigned char>(block[i] + i);
}

// The password-code key text folded to 8 bytes: byte i is character i OR character i + 8.
void FoldCodeKey(unsigned char key[8]) noexcept {
    const char* code = OZMIC_PASSWORD_CODE_KEY;
    for (int i = 0; i < 8; ++i) key[i] = static_cast<unsigned char>(code[i] | code[i + 8]);
}

// 8 bytes as 16 "%2X" characters and a zero byte.
void WriteHex2(const unsigned char* bytes, unsigned char* out) noexcept {
    HexText2(bytes, 8, reinterpret_cast<char*>(out));
    out[16] = 0;
}

}  // namespace

void EnpasswordThrough(DesEntry des, const unsigned char* InPut, unsigned char* OutPut) noexcept {
    if (!OutPut) return;
    std::memset(OutPut, 0, 17);
    if (!InPut || !des) return;

    unsigned char key[8];
    hextodec(OZMIC_PASSWORD_KEY, key);
    char block[8] = {};
    for (int i = 0; i < 6 && InPut[i]; ++i) block[i] = static_cast<char>(InPut[i]);
    block[6] = block[7] = ' ';
    char result[8] = {};
    // 3DES.dll is the site's: built __cdecl or __stdcall, the call leaves the stack as it was.
    plat::call_outside(des, 1, block, reinterpret_cast<char*>(key), result);
    HexText02(reinterpret_cast<const unsigned char*>(result), 8, reinterpret_cast<char*>(OutPut));
}

void EnpasswordInside(const unsigned char* InPut, unsigned char* OutPut) noexcept {
    if (!InPut || !OutPut) return;
    unsigned char block[8], key[8], result[8];
    PrepareBlock(InPut, block);
    FoldCodeKey(key);
    CDesKey k;
    k.deskey(key, CDesKey::EN0);
    k.des(block, result);
    WriteHex2(result, OutPut);
}

void PreparePassword(const unsigned char* InPut, unsigned char* pkey, unsigned char* OutPut) noexcept {
    if (!InPut || !pkey || !OutPut) return;
    unsigned char block[8], key[8];
    PrepareBlock(InPut, block);
    FoldCodeKey(key);
    WriteHex2(block, OutPut);
    WriteHex2(key, pkey);
}

void DecodePassword(unsigned char* InPut, unsigned char* OutPut) noexcept {
    if (!InPut || !OutPut) return;
    if (InPut[0] == 0) {
        std::memset(OutPut, 0, 4);
        return;
    }
    for (unsigned char* p = InPut; *p; ++p)
        if (*p == ' ') *p = '0';

    // A text shorter than 32 characters is read up to its terminator only; the missing
    // characters count as '0'.
    char text[32];
    std::memset(text, '0', sizeof text);
    for (int i = 0; i < 32 && InPut[i]; ++i) text[i] = static_cast<char>(InPut[i]);

    unsigned char key[8];
    FoldCodeKey(key);
    CDesKey k;
    k.deskey(key, CDesKey::DE1);
    unsigned char result[16] = {};
    for (int h = 0; h < 2; ++h) {
        unsigned char block[8], plain[8];
        hextodec(text + 16 * h, block);
        k.des(block, plain);
        for (int i = 0; i < 8; ++i) result[8 * h + i] = static_cast<unsigned char>(plain[i] - i);
    }
    // As a length-bounded copy of 16: up to the first zero byte, the rest zero.
    std::size_t n = 0;
    while (n < 16 && result[n]) ++n;
    std::memcpy(OutPut, result, n);
    std::memset(OutPut + n, 0, 16 - n);
}

}  // namespace ozmic

namespace {

// The short-string cipher: the double-block transform under the seed key, in caller-held
// schedules.
void SeedTransform(short mode, const unsigned char* from, unsigned char* into) noexcept {
    char seed[17];
    GetSSeed(seed);
    std::uint32_t WnL[32], WnR[32], Wn3[32];
    CDesKey::des2key(reinterpret_cast<const unsigned char*>(seed), mode, WnL, WnR, Wn3);
    CDesKey::D2des(from, into, WnL, WnR, Wn3);
    plat::secure_wipe(seed, sizeof seed);
    plat::secure_wipe(WnL, sizeof WnL);
    plat::secure_wipe(WnR, sizeof WnR);
    plat::secure_wipe(Wn3, sizeof Wn3);
}

}  // namespace

extern "C" CC_EXPORT int CsEncrypt(const char* InPut_Str, char* OutPut_Str) {
    if (!InPut_Str || !OutPut_Str) return -1;
    unsigned char sealed[16];
    SeedTransform(CDesKey::EN0, reinterpret_cast<const unsigned char*>(InPut_Str), sealed);
    ozmic::HexText02(sealed, 16, OutPut_Str);
    return 0;
}

extern "C" CC_EXPORT int CsDecrypt(const char* InPut_Str, char* OutPut_Str) {
    if (!InPut_Str || !OutPut_Str) return -1;
    unsigned char sealed[16];
    ozmic::HexToBytesLenient(InPut_Str, 32, sealed);
    SeedTransform(CDesKey::DE1, sealed, reinterpret_cast<unsigned char*>(OutPut_Str));
    return 0;
}
