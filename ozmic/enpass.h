// Password and short-string ciphers. The exports common to both builds (CsEncrypt,
// CsDecrypt) live in enpass.cpp; enpassword, en_pwd and depassword differ between the builds,
// so each build exports them from its own folder over the functions below.
#ifndef OZMIC_ENPASS_H
#define OZMIC_ENPASS_H

// hextodec's steps, kept as the separate routines the other end of the protocol knows.
// Value of one hex character: 'A'-'F' and 'a'-'f' give 10-15, any other character its code
// minus '0' (so a non-hex character still gives a definite value); the rule is
// PasswordCipherHexValue of hexform.h.
int hdtob(char c) noexcept;
// Writes the low four bits of `value` as four characters '0'/'1', most significant first.
void htob(int value, char* bits4) noexcept;
// Reads eight characters as a byte, first character most significant; any character other
// than '0' is a one bit.
unsigned char btoc(const char* bits8) noexcept;
// Decodes 16 hex characters into 8 bytes (no terminator). Reads at most 16 characters and
// stops at a terminator: the missing characters count as '0'.
void hextodec(const char* input, unsigned char* output) noexcept;
// Copies the short-string seed key (16 characters) and a zero byte into OutPut_Str.
void GetSSeed(char* OutPut_Str) noexcept;

namespace ozmic {

// The outside library's single-DES entry: mode 1, input block, key, output block.
using DesEntry = int (*)(int mode, char* in, char* key, char* out);

// Current enpassword: the first six bytes of InPut and two spaces, encrypted by `des` under
// the decoded password key, written "%0.2X" (16 digits and a zero byte). Without `des`,
// OutPut becomes an empty text (17 zero bytes): no password text is better than a wrong one.
void EnpasswordThrough(DesEntry des, const unsigned char* InPut, unsigned char* OutPut) noexcept;

// Older enpassword: single DES, inside the library, of en_pwd's block under en_pwd's key,
// written "%2X" (16 characters and a zero byte).
void EnpasswordInside(const unsigned char* InPut, unsigned char* OutPut) noexcept;

// en_pwd: the prepared block and the folded key, each as 16 "%2X" characters and a zero byte.
void PreparePassword(const unsigned char* InPut, unsigned char* pkey, unsigned char* OutPut) noexcept;

// depassword: 32 hex characters (space = '0', replaced in place) to up to 16 bytes.
void DecodePassword(unsigned char* InPut, unsigned char* OutPut) noexcept;

}  // namespace ozmic

#endif
