// Bytes as hex text and back, in the forms this system writes and reads: the one place for
// them, in the library and in the tools. Done by hand rather than through printf: same bytes,
// no locale, no formatting engine on the packing paths.
#ifndef OZMIC_HEXFORM_H
#define OZMIC_HEXFORM_H

#include <stddef.h>

namespace ozmic {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// As "%02X" (and "%0.2X"): always two upper-case hex digits.
inline void HexByte02(unsigned char b, char* out) noexcept {
    out[0] = kHexDigits[b >> 4];
    out[1] = kHexDigits[b & 0x0F];
}

// As "%2X": a byte below 0x10 is a space followed by one digit. Key texts and password
// texts of this system are written this way and peers compare them character by character.
inline void HexByte2(unsigned char b, char* out) noexcept {
    out[0] = b < 0x10 ? ' ' : kHexDigits[b >> 4];
    out[1] = kHexDigits[b & 0x0F];
}

// n bytes as 2n characters, "%02X" each, no terminator. From the last byte backward, each
// byte read before its digits are written, so `out` may be `bytes` itself (2n bytes long).
inline void HexText02(const unsigned char* bytes, size_t n, char* out) noexcept {
    for (size_t i = n; i-- > 0;) HexByte02(bytes[i], out + 2 * i);
}

// n bytes as 2n characters, "%2X" each, no terminator.
inline void HexText2(const unsigned char* bytes, size_t n, char* out) noexcept {
    for (size_t i = 0; i < n; ++i) HexByte2(bytes[i], out + 2 * i);
}

// A hex digit's value (either case), -1 for any other character: for readers that refuse
// what is not hex.
inline int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The password cipher's lenient reading of one character (hextodec, through hdtob): 'A'-'F'
// and 'a'-'f' give 10-15, any other character its code minus '0', so that every character
// gives a definite value ('G' gives 23, ' ' gives -16). The cipher keeps the low four bits of
// it, so 'G' reads as 7; peers decode the password key the same way.
inline int PasswordCipherHexValue(char c) noexcept {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - '0';
}

// The DES engine's lenient reading, which every character passes: above '9' its ASCII upper
// case minus 55 ('A'-'F' and 'a'-'f' give 10-15), otherwise its low four bits. Pairs of
// characters give n / 2 bytes, (first << 4) + second modulo 256; an odd last character is
// ignored. No terminator.
inline void HexToBytesLenient(const char* text, size_t n, unsigned char* out) noexcept {
    auto value = [](unsigned char c) -> unsigned {
        if (c > '9') {
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - ('a' - 'A'));
            return static_cast<unsigned>(c) - 55u;
        }
        return c & 0x0Fu;
    };
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < n / 2; ++i)
        out[i] = static_cast<unsigned char>((value(in[2 * i]) << 4) + value(in[2 * i + 1]));
}

}  // namespace ozmic

#endif
