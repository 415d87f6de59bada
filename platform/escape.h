/*
 * The one way a byte is shown when it may not be shown as it is: "\xHH", upper-case hex.
 * Which bytes stay as they are depends on who reads them, and the readers are named here:
 * Quenda's reasons and log lines and Tolvix's console (text), the tools' views of a frame or
 * a body (exact). A reader with a rule of its own (Tolvix's card number: the keys it types)
 * says which bytes it keeps and writes the rest in this form. Header only, for C and C++,
 * without dependency, as copytext.h is.
 */
#ifndef CC_PLATFORM_ESCAPE_H
#define CC_PLATFORM_ESCAPE_H

#include <stddef.h>

enum cc_escape_reader {
    /* A text a person reads, GB2312 included: only a byte below 0x20 and 0x7F are written
     * \xHH, so a text cannot end a log line early or move a terminal's cursor. */
    CC_ESCAPE_TEXT,
    /* Bytes to be read back exactly: printable ASCII as it is, but for the backslash and the
     * double quote (which may enclose them); every other byte \xHH. */
    CC_ESCAPE_EXACT
};

/* True when byte c is shown as it is to this reader. */
static inline int cc_escape_keeps(enum cc_escape_reader reader, unsigned char c) {
    if (reader == CC_ESCAPE_TEXT) return c >= 0x20 && c != 0x7F;
    return c >= 0x20 && c < 0x7F && c != '\\' && c != '"';
}

/* Byte c as shown into out (4 bytes, no zero added): c itself when kept, else \xHH. The
 * bytes written, 1 or 4. */
static inline size_t cc_escape_byte(int kept, unsigned char c, char out[4]) {
    static const char hex[] = "0123456789ABCDEF";
    if (kept) {
        out[0] = (char)c;
        return 1;
    }
    out[0] = '\\';
    out[1] = 'x';
    out[2] = hex[c >> 4];
    out[3] = hex[c & 15];
    return 4;
}

#endif
