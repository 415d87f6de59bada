/* Plain FIPS 46-3 DES, one bit per byte, straight from the standard's tables.
 *
 * Deliberately slow and obvious: it stands in for an outside library and doubles as an
 * independent check of Ozmic's table-driven engine, so it shares no code with it. */
#include "des3.h"

#include <string.h>

#include "standins/announce.h"

enum { DES3_ENCRYPT = 1, DES3_DECRYPT = 0 };

/* All tables 1-based as printed in the standard: entry i names the input bit that
 * becomes output bit i + 1. */
static const unsigned char IP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

/* Undoes IP: IP takes its output bit 1 from input bit 58, and entry 58 here is 1, which puts that
   bit back. */
static const unsigned char FP[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

/* Widens 32 bits to 48: each group of six is four bits plus the neighbour on either side, wrapping
   round at the ends, so the edge bits are used twice. */
static const unsigned char E[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

static const unsigned char P[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

/* Key bits 8, 16 and so on up to 64 appear nowhere here, so the lowest bit of each key byte has no
   effect: keys that differ only there give the same result. The first 28 entries fill one half of
   the key state, the rest the other. */
static const unsigned char PC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

static const unsigned char PC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

static const unsigned char SHIFTS[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

static const unsigned char S[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

/* The highest bit comes first, so the byte 0x80 gives a 1 followed by seven zeros; the numbering
   in the tables relies on this order. */
static void to_bits(const unsigned char *bytes, int nbytes, unsigned char *bits) {
    int i;
    for (i = 0; i < 8 * nbytes; ++i) bits[i] = (unsigned char)((bytes[i / 8] >> (7 - i % 8)) & 1);
}

/* Takes exactly 64 entries, each 0 or 1. The output is cleared first because the bits are ORed in. */
static void from_bits(const unsigned char *bits, unsigned char *bytes) {
    int i;
    memset(bytes, 0, 8);
    for (i = 0; i < 64; ++i) bytes[i / 8] |= (unsigned char)(bits[i] << (7 - i % 8));
}

/* `in` and `out` must not overlap, as an entry overwritten early may still be needed as input. The
   - 1 turns the tables' 1-based numbers into array indexes. */
static void permute(const unsigned char *in, const unsigned char *table, int n, unsigned char *out) {
    int i;
    for (i = 0; i < n; ++i) out[i] = in[table[i] - 1];
}

/* The 16 round keys of 48 bits each. */
static void key_schedule(const unsigned char *key, unsigned char subkeys[16][48]) {
    unsigned char kbits[64], cd[56], t;
    int round, s, i;
    to_bits(key, 8, kbits);
    permute(kbits, PC1, 56, cd);
    for (round = 0; round < 16; ++round) {
        /* cd is carried from round to round, so the rotations add up: the third round key is taken
           1 + 1 + 2 = 4 places from the start. The halves 0..27 and 28..55 turn separately, and no
           bit crosses between them. */
        for (s = 0; s < SHIFTS[round]; ++s) {
            t = cd[0];
            for (i = 0; i < 27; ++i) cd[i] = cd[i + 1];
            cd[27] = t;
            t = cd[28];
            for (i = 28; i < 55; ++i) cd[i] = cd[i + 1];
            cd[55] = t;
        }
        permute(cd, PC2, 48, subkeys[round]);
    }
}

/* Reads all of `in` before it writes `out`, so both may be the same buffer, as _DES3 needs. The
   round keys are derived anew on each call. */
static void des_block(const unsigned char *in, const unsigned char *key, int encrypt, unsigned char *out) {
    unsigned char subkeys[16][48], bits[64], lr[64], er[48], sout[32], f[32], next[32], pre[64];
    unsigned char *l = lr, *r = lr + 32;
    int round, box, i;
    key_schedule(key, subkeys);
    to_bits(in, 8, bits);
    permute(bits, IP, 64, lr);
    for (round = 0; round < 16; ++round) {
        /* Decryption is the same sequence of rounds with the round keys taken in reverse, from
           index 15 down to 0. */
        const unsigned char *k = subkeys[encrypt ? round : 15 - round];
        permute(r, E, 48, er);
        for (i = 0; i < 48; ++i) er[i] ^= k[i];
        for (box = 0; box < 8; ++box) {
            const unsigned char *x = er + 6 * box;
            /* The outer two bits give the row and the inner four the column. Bits 0 1 1 0 1 1 in
               box 0 give row 1 and column 8 + 4 + 1 = 13; S[0][1][13] is 5, stored as 0 1 0 1. */
            int row = 2 * x[0] + x[5];
            int col = 8 * x[1] + 4 * x[2] + 2 * x[3] + x[4];
            int v = S[box][row][col];
            for (i = 0; i < 4; ++i) sout[4 * box + i] = (unsigned char)((v >> (3 - i)) & 1);
        }
        permute(sout, P, 32, f);
        /* The new right half is built in `next`, because the old one is still needed to become the
           next left half. */
        for (i = 0; i < 32; ++i) next[i] = (unsigned char)(l[i] ^ f[i]);
        memcpy(l, r, 32);
        memcpy(r, next, 32);
    }
    /* The output of the last round is R16 L16. */
    memcpy(pre, r, 32);
    memcpy(pre + 32, l, 32);
    permute(pre, FP, 64, bits);
    from_bits(bits, out);
}

/* The stand-ins' mark (standins/standin.h). */
CC_EXPORT const char *cc_standin(void) { return "stand-in of the cipher library 3DES, for testing: not for a site"; }

/* Handles one 8-byte block with an 8-byte key. Neither is treated as text, so zero bytes are
   ordinary data. On -1 `out` is left untouched. */
CC_EXPORT int DES3_CALL _DES(int mode, char *in, char *key, char *out) {
    unsigned char result[8];
    if (!in || !key || !out || (mode != DES3_ENCRYPT && mode != DES3_DECRYPT)) return -1;
    des_block((const unsigned char *)in, (const unsigned char *)key, mode == DES3_ENCRYPT, result);
    memcpy(out, result, 8);
    return 0;
}

/* Takes one 8-byte block and a 16-byte key. Encrypting runs encrypt, decrypt, encrypt with the
   first, second and again the first half of the key; decrypting inverts each step. With equal
   halves the middle step cancels the first, and the result is that of _DES with that half. */
CC_EXPORT int DES3_CALL _DES3(int mode, char *in, char *key, char *out) {
    unsigned char buf[8];
    const unsigned char *k1 = (const unsigned char *)key, *k2 = k1 + 8;
    int enc;
    if (!in || !key || !out || (mode != DES3_ENCRYPT && mode != DES3_DECRYPT)) return -1;
    enc = mode == DES3_ENCRYPT;
    des_block((const unsigned char *)in, k1, enc, buf);
    des_block(buf, k2, !enc, buf);
    des_block(buf, k1, enc, buf);
    memcpy(out, buf, 8);
    return 0;
}
