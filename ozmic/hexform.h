// The two ways the library writes a byte as two characters. Done by hand rather than through
// printf: same bytes, no locale, no formatting engine on the packing paths.
#ifndef OZMIC_HEXFORM_H
#define OZMIC_HEXFORM_H

namespace ozmic {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// As "%0.2X" (and "%02X"): always two upper-case hex digits.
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

}  // namespace ozmic

#endif
