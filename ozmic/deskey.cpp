// The DES engine: tables, key schedule, block function and the double-block transform.
// Whatever holds key bits or plain text here (the schedules, the key schedule's work arrays,
// the copy of a short last unit) is wiped when it goes.
//
// Table-driven DES in the classic fast form: the round function reads eight tables in which
// each S-box is already merged with the P permutation; both halves are kept rotated left by
// one bit through the rounds so that every S-box input is one XOR with a prepared round-key
// group away, a whole byte; IP and FP are five masked swaps each. The double-block
// transform runs IP and FP once for its three passes and keeps both blocks in registers
// throughout, trading words between passes without leaving the permuted domain.
#include "deskey.h"

#include <bit>
#include <cstring>

#include "platform/securewipe.h"

namespace {

using u32 = std::uint32_t;

// The round function and the permutations are small and sit in the hot loop; a call per
// use would cost more than the work.
#if defined(__GNUC__)
#define DES_INLINE constexpr inline __attribute__((always_inline))
#else
#define DES_INLINE constexpr inline
#endif

// ---- FIPS 46-3 constants -------------------------------------------------------------

// Zero-based key bit numbers selected by PC-1 (bit n is bit 7 - n % 8 of byte n / 8).
// clang-format off
constexpr unsigned char pc1[56] = {
    56, 48, 40, 32, 24, 16, 8,  0,  57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42,
    34, 26, 18, 10, 2,  59, 51, 43, 35, 62, 54, 46, 38, 30, 22, 14, 6,  61, 53,
    45, 37, 29, 21, 13, 5,  60, 52, 44, 36, 28, 20, 12, 4,  27, 19, 11, 3};
// clang-format on

// Cumulative left rotations of the two 28-bit halves before each round.
constexpr unsigned char totrot[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

// Zero-based positions in the rotated 56-bit key picked by PC-2.
// clang-format off
constexpr unsigned char pc2[48] = {
    13, 16, 10, 23, 0,  4,  2,  27, 14, 5,  20, 9,  22, 18, 11, 3,
    25, 7,  15, 6,  26, 19, 12, 1,  40, 51, 30, 36, 46, 54, 29, 39,
    50, 44, 32, 47, 43, 48, 38, 55, 33, 52, 45, 41, 49, 35, 28, 31};
// clang-format on

constexpr unsigned char bytebit[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// clang-format off
constexpr u32 bigbyte[24] = {
    0x800000, 0x400000, 0x200000, 0x100000, 0x080000, 0x040000, 0x020000, 0x010000,
    0x008000, 0x004000, 0x002000, 0x001000, 0x000800, 0x000400, 0x000200, 0x000100,
    0x000080, 0x000040, 0x000020, 0x000010, 0x000008, 0x000004, 0x000002, 0x000001};
// clang-format on

// S-boxes as printed: row r, column c at [16 * r + c].
// clang-format off
constexpr unsigned char sbox[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};
// clang-format on

// P: output bit i (1 = most significant) is input bit P[i - 1].
constexpr unsigned char pperm[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                     2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr bool sbox_rows_are_permutations() {
    for (const auto& box : sbox)
        for (int row = 0; row < 4; ++row) {
            unsigned seen = 0;
            for (int col = 0; col < 16; ++col) seen |= 1u << box[16 * row + col];
            if (seen != 0xFFFFu) return false;
        }
    return true;
}
static_assert(sbox_rows_are_permutations(), "an S-box row is mistyped");

constexpr u32 rotl(u32 x, unsigned n) { return (x << n) | (x >> (32 - n)); }
constexpr u32 rotr(u32 x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// SP1..SP8: entry v of table s is S-box s + 1 on the 6-bit input v & 63 (b1 most
// significant, row b1b6, column b2..b5), placed in its nibble, passed through P and rotated
// left by one bit, ready to be XORed into a rotated half. Each table has 256 entries, the
// 64 repeated for the two bits above the input, so the round takes each S-box input as a
// whole byte of the key-mixed half: no mask, and a byte load is the whole index. Computed at
// compile time from the tables above so no hand-typed constant can be wrong.
struct SpTables {
    u32 t[8][256];
};

constexpr SpTables make_sp() {
    SpTables sp{};
    for (unsigned s = 0; s < 8; ++s)
        for (unsigned byte = 0; byte < 256; ++byte) {
            const unsigned v = byte & 63u;
            const unsigned row = ((v >> 4) & 2u) | (v & 1u);
            const unsigned col = (v >> 1) & 15u;
            const u32 pre = u32{sbox[s][16 * row + col]} << (28 - 4 * s);
            u32 post = 0;
            for (unsigned i = 0; i < 32; ++i)
                if ((pre >> (32 - pperm[i])) & 1u) post |= 1u << (31 - i);
            sp.t[s][byte] = rotl(post, 1);
        }
    return sp;
}

constexpr SpTables kSP = make_sp();

// Each S-box reaches four bits of the round's output and no two reach the same: the round
// may combine its eight entries with any of OR, XOR and +.
constexpr bool sp_outputs_are_disjoint() {
    u32 seen = 0;
    for (const auto& table : kSP.t) {
        u32 bits = 0;
        for (u32 entry : table) bits |= entry;
        if (std::popcount(bits) != 4 || (bits & seen) != 0) return false;
        seen |= bits;
    }
    return seen == 0xFFFFFFFFu;
}
static_assert(sp_outputs_are_disjoint(), "two S-boxes share an output bit");

DES_INLINE unsigned byte0(u32 x) { return static_cast<unsigned char>(x); }
DES_INLINE unsigned byte1(u32 x) { return static_cast<unsigned char>(x >> 8); }
DES_INLINE unsigned byte2(u32 x) { return static_cast<unsigned char>(x >> 16); }
DES_INLINE unsigned byte3(u32 x) { return x >> 24; }

// The round function on a half kept rotated left by one. The first prepared word holds
// the key groups of S-boxes 1, 3, 5, 7 (one per byte, low six bits), the second those of
// 2, 4, 6, 8; rotating the half right by four lines the odd boxes' inputs up on bytes.
// The two bits above each group are the half's own and select a copy of the same 64
// entries.
DES_INLINE u32 f(u32 r, const u32* k) {
    const u32 w = rotr(r, 4) ^ k[0];
    const u32 x = r ^ k[1];
    // The eight entries have no bit in common, so OR, XOR and + agree; mixing them keeps the
    // compiler from chaining all eight into one long dependency (a tree of depth three).
    const u32 a = kSP.t[0][byte3(w)] | kSP.t[1][byte3(x)];
    const u32 b = kSP.t[2][byte2(w)] | kSP.t[3][byte2(x)];
    const u32 c = kSP.t[4][byte1(w)] | kSP.t[5][byte1(x)];
    const u32 d = kSP.t[6][byte0(w)] | kSP.t[7][byte0(x)];
    return (a + b) ^ (c + d);
}

// One masked swap a line, as the permutation is usually written.
// clang-format off
// Initial permutation by masked swaps; leaves both halves rotated left by one.
DES_INLINE void ip(u32& l, u32& r) {
    u32 w;
    w = ((l >> 4) ^ r) & 0x0F0F0F0Fu; r ^= w; l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000FFFFu; r ^= w; l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333u; l ^= w; r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00FF00FFu; l ^= w; r ^= w << 8;
    r = rotl(r, 1);
    w = (l ^ r) & 0xAAAAAAAAu; l ^= w; r ^= w;
    l = rotl(l, 1);
}

// Final permutation, undoing the rotation; the ciphertext is (r, l) afterwards.
DES_INLINE void fp(u32& l, u32& r) {
    u32 w;
    r = rotr(r, 1);
    w = (l ^ r) & 0xAAAAAAAAu; l ^= w; r ^= w;
    l = rotr(l, 1);
    w = ((l >> 8) ^ r) & 0x00FF00FFu; r ^= w; l ^= w << 8;
    w = ((l >> 2) ^ r) & 0x33333333u; r ^= w; l ^= w << 2;
    w = ((r >> 16) ^ l) & 0x0000FFFFu; l ^= w; r ^= w << 16;
    w = ((r >> 4) ^ l) & 0x0F0F0F0Fu; l ^= w; r ^= w << 4;
}
// clang-format on

// The sixteen rounds on a half pair in the permuted domain (after ip, before fp).
DES_INLINE void rounds(u32& l, u32& r, const u32* keys) {
    for (int round = 0; round < 8; ++round, keys += 4) {
        l ^= f(r, keys);
        r ^= f(l, keys + 2);
    }
}

// The same on two blocks at once: their dependency chains are independent, so the CPU
// overlaps them, which nearly doubles throughput over running them one after the other.
DES_INLINE void rounds2(u32& la, u32& ra, u32& lb, u32& rb, const u32* keys) {
    for (int round = 0; round < 8; ++round, keys += 4) {
        la ^= f(ra, keys);
        lb ^= f(rb, keys);
        ra ^= f(la, keys + 2);
        rb ^= f(lb, keys + 2);
    }
}

// desfunc: one DES operation in place on two words under a prepared schedule.
DES_INLINE void desfunc(u32& b0, u32& b1, const u32* keys) {
    u32 l = b0, r = b1;
    ip(l, r);
    rounds(l, r, keys);
    fp(l, r);
    b0 = r;
    b1 = l;
}

// Between the passes of the double-block transform: what fp, storing (r, l), trading A's
// second word for B's first and ip again do to the two blocks, done in the permuted domain
// instead. Each input byte lends four bits to either half (ip); A's second word and B's
// first land in the bits of kTrade and of its complement, four places apart, so the trade
// is a masked exchange with a rotation by four, and the store's (r, l) order a renaming of
// the halves. Checked at compile time against the steps it replaces, bit by bit.
constexpr u32 kTrade = 0x1E1E1E1Eu;

DES_INLINE void trade(u32& la, u32& ra, u32& lb, u32& rb) {
    const u32 l_a = la, r_a = ra, l_b = lb, r_b = rb;
    la = (r_a & kTrade) | rotl(r_b & kTrade, 4);
    lb = (r_b & ~kTrade) | rotr(r_a & ~kTrade, 4);
    ra = (l_a & kTrade) | rotl(l_b & kTrade, 4);
    rb = (l_b & ~kTrade) | rotr(l_a & ~kTrade, 4);
}

constexpr bool trade_is_fp_exchange_ip() {
    for (unsigned word = 0; word < 4; ++word)
        for (unsigned bit = 0; bit < 32; ++bit) {
            u32 s[4] = {0, 0, 0, 0};
            s[word] = u32{1} << bit;
            u32 la = s[0], ra = s[1], lb = s[2], rb = s[3];
            trade(la, ra, lb, rb);
            u32 al = s[0], ar = s[1], bl = s[2], br = s[3];
            fp(al, ar);
            fp(bl, br);
            // Stored as (r, l); A's second word (al) and B's first (br) trade places.
            u32 a0 = ar, a1 = br, b0 = al, b1 = bl;
            ip(a0, a1);
            ip(b0, b1);
            if (a0 != la || a1 != ra || b0 != lb || b1 != rb) return false;
        }
    return true;
}
static_assert(trade_is_fp_exchange_ip(), "the trade between passes is not what the three passes do");

DES_INLINE u32 scrunch(const unsigned char* p) {
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
}

DES_INLINE void unscrun(u32 w, unsigned char* p) {
    p[0] = static_cast<unsigned char>(w >> 24);
    p[1] = static_cast<unsigned char>(w >> 16);
    p[2] = static_cast<unsigned char>(w >> 8);
    p[3] = static_cast<unsigned char>(w);
}

// The three passes with the permutations once: ip on both blocks, the rounds of each pass
// with the trade between passes, fp on both blocks.
DES_INLINE void d2des(const unsigned char* from, unsigned char* into, const u32* k1, const u32* k2, const u32* k3) {
    u32 la = scrunch(from), ra = scrunch(from + 4), lb = scrunch(from + 8), rb = scrunch(from + 12);
    ip(la, ra);
    ip(lb, rb);
    rounds2(la, ra, lb, rb, k1);
    trade(la, ra, lb, rb);
    rounds2(la, ra, lb, rb, k2);
    trade(la, ra, lb, rb);
    rounds2(la, ra, lb, rb, k3);
    fp(la, ra);
    fp(lb, rb);
    unscrun(ra, into);
    unscrun(la, into + 4);
    unscrun(rb, into + 8);
    unscrun(lb, into + 12);
}

}  // namespace

CDesKey::CDesKey() noexcept {
    std::memset(KnL, 0, sizeof KnL);
    std::memset(KnR, 0, sizeof KnR);
    std::memset(Kn3, 0, sizeof Kn3);
}

CDesKey::~CDesKey() {
    static_assert(sizeof(CDesKey) == sizeof KnL + sizeof KnR + sizeof Kn3, "the object is its schedules");
    plat::secure_wipe(this, sizeof *this);
}

// ---- key schedule --------------------------------------------------------------------

namespace {

// Raw round keys (16 pairs of 24-bit words as the key schedule makes them, round order) to
// the prepared form that the round function reads.
void cookey(const u32* raw1, u32* WnL) noexcept {
    for (int i = 0; i < 16; ++i) {
        const u32 r0 = raw1[2 * i];      // round key bits 1-24: groups 1, 2, 3, 4
        const u32 r1 = raw1[2 * i + 1];  // bits 25-48: groups 5, 6, 7, 8
        WnL[2 * i] = ((r0 & 0x00FC0000u) << 6) | ((r0 & 0x00000FC0u) << 10) | ((r1 & 0x00FC0000u) >> 10) |
                     ((r1 & 0x00000FC0u) >> 6);
        WnL[2 * i + 1] =
            ((r0 & 0x0003F000u) << 12) | ((r0 & 0x0000003Fu) << 16) | ((r1 & 0x0003F000u) >> 4) | (r1 & 0x0000003Fu);
    }
}

// WnL := the prepared schedule of the 8-byte key in direction edf.
void deskey(const unsigned char* key, short edf, u32* WnL) noexcept {
    unsigned char pc1m[56], pcr[56];
    u32 kn[32];

    for (int j = 0; j < 56; ++j) {
        const unsigned l = pc1[j];
        pc1m[j] = (key[l >> 3] & bytebit[l & 7]) ? 1 : 0;
    }
    for (int i = 0; i < 16; ++i) {
        const int m = (edf == CDesKey::DE1) ? (15 - i) << 1 : i << 1;
        const int n = m + 1;
        kn[m] = kn[n] = 0;
        for (int j = 0; j < 28; ++j) {
            const int l = j + totrot[i];
            pcr[j] = pc1m[l < 28 ? l : l - 28];
        }
        for (int j = 28; j < 56; ++j) {
            const int l = j + totrot[i];
            pcr[j] = pc1m[l < 56 ? l : l - 28];
        }
        for (int j = 0; j < 24; ++j) {
            if (pcr[pc2[j]]) kn[m] |= bigbyte[j];
            if (pcr[pc2[j + 24]]) kn[n] |= bigbyte[j];
        }
    }
    cookey(kn, WnL);
    // The key's bits, one a byte, and its raw round keys.
    plat::secure_wipe(pc1m, sizeof pc1m);
    plat::secure_wipe(pcr, sizeof pcr);
    plat::secure_wipe(kn, sizeof kn);
}

}  // namespace

void CDesKey::des2key(const unsigned char* hexkey, short mode, u32* WnL, u32* WnR, u32* Wn3) noexcept {
    const short revmod = (mode == EN0) ? DE1 : EN0;
    ::deskey(hexkey + 8, revmod, WnR);
    ::deskey(hexkey, mode, WnL);
    std::memcpy(Wn3, WnL, 32 * sizeof(u32));
}

void CDesKey::D2des(const unsigned char* from, unsigned char* into, const u32* WnL, const u32* WnR,
                    const u32* Wn3) noexcept {
    d2des(from, into, WnL, WnR, Wn3);
}

// ---- member forms --------------------------------------------------------------------

void CDesKey::deskey(const unsigned char* key, short edf) noexcept { ::deskey(key, edf, KnL); }

void CDesKey::des(const unsigned char* inblock, unsigned char* outblock) const noexcept {
    u32 b0 = scrunch(inblock), b1 = scrunch(inblock + 4);
    desfunc(b0, b1, KnL);
    unscrun(b0, outblock);
    unscrun(b1, outblock + 4);
}

void CDesKey::des2key(const unsigned char* hexkey, short mode) noexcept { des2key(hexkey, mode, KnL, KnR, Kn3); }

void CDesKey::D2des(const unsigned char* from, unsigned char* into) const noexcept { d2des(from, into, KnL, KnR, Kn3); }

int CDesKey::EnDe_crypt(const char* cInPut, int iInPut, char* cOutPut, int* iOutPut) const noexcept {
    return EnDe_crypt(cInPut, iInPut, cOutPut, iOutPut, KnL, KnR, Kn3);
}

int CDesKey::EnDe_crypt(const char* cInPut, int iInPut, char* cOutPut, int* iOutPut, const u32* WnL, const u32* WnR,
                        const u32* Wn3) noexcept {
    if (iInPut <= 0) {
        *iOutPut = iInPut;
        return 0;
    }
    const int whole = iInPut - iInPut % 16;
    const int tail = iInPut - whole;
    unsigned char last[16];
    if (tail > 0) {  // copied before any output is written: cOutPut may be cInPut
        std::memcpy(last, cInPut + whole, static_cast<unsigned>(tail));
        std::memset(last + tail, '0', static_cast<unsigned>(16 - tail));
    }
    for (int k = 0; k < whole; k += 16) {
        d2des(reinterpret_cast<const unsigned char*>(cInPut) + k, reinterpret_cast<unsigned char*>(cOutPut) + k, WnL,
              WnR, Wn3);
    }
    if (tail > 0) {
        d2des(last, reinterpret_cast<unsigned char*>(cOutPut) + whole, WnL, WnR, Wn3);
        plat::secure_wipe(last, sizeof last);
    }
    *iOutPut = tail > 0 ? whole + 16 : whole;
    return 0;
}

int CDesKey::EnDe_crypt(char* cInPut, int iInPut, char* cOutPut, int* iOutPut) const noexcept {
    const int r = iInPut % 16;  // C++ remainder: never positive for iInPut <= 0
    if (r > 0) {
        std::memset(cInPut + iInPut, '0', static_cast<unsigned>(16 - r));
        iInPut += 16 - r;
    }
    return EnDe_crypt(static_cast<const char*>(cInPut), iInPut, cOutPut, iOutPut);
}
