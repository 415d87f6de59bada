// CDesKey: the DES engine of Ozmic.
//
// Single DES (FIPS 46-3, no deviation) and the two-key double-block transform that seals
// message bodies and builds the header's key check value. Byte 0 of a block or key is the
// most significant; the parity bit of every key byte is ignored.
//
// Usage: build one object on the stack per operation, set the keys, transform, let it go:
// it wipes its schedules as it goes.
//
//     CDesKey k;
//     k.des2key(key16, CDesKey::EN0);      // or CDesKey::DE1 to open
//     int len = 0;
//     k.EnDe_crypt(plain, n, sealed, &len); // n rounded up to 16; the fill: see EnDe_crypt
//
// Nothing here allocates, locks or keeps global state: distinct objects may run on
// different threads at once; one object is not shared between threads.
//
// Key schedules are opaque arrays of 32 words (16 rounds, two words each), in the order in
// which the rounds apply them, so the block routine itself has no direction. Callers that
// hold schedules of their own (the caller-held forms, all static) only pass them around, and
// wipe them when they are done (platform/securewipe.h). Hex text: hexform.h.
//
// Mode values: 0 (EN0) encrypts, 1 (DE1) decrypts. `deskey` decrypts for 1 only and
// encrypts for any other value; `des2key` builds the encrypting transform for 0 only and,
// for any other value, the transform that opens what mode 0 sealed.
//
// Keys are raw bytes: a 16-character key text is passed as is, its character codes being
// the key bytes (no hex decoding happens, whatever the name `hexkey` suggests).
#ifndef OZMIC_DESKEY_H
#define OZMIC_DESKEY_H

#include <cstdint>

class CDesKey {
public:
    static constexpr short EN0 = 0;  // encrypt
    static constexpr short DE1 = 1;  // decrypt

    // All three schedules zero: DES under the all-zero key, in either direction.
    CDesKey() noexcept;
    // Wipes the schedules. Not virtual: nothing derives from the engine and it crosses no
    // library boundary, so the object is its schedules and nothing else.
    ~CDesKey();

    CDesKey(const CDesKey&) = default;
    CDesKey& operator=(const CDesKey&) = default;

    // --- single DES under KnL ---------------------------------------------------------
    // KnL := schedule of the 8-byte `key` in direction `edf`.
    void deskey(const unsigned char* key, short edf) noexcept;
    // One DES operation on 8 bytes under KnL; `outblock` may equal `inblock`.
    void des(const unsigned char* inblock, unsigned char* outblock) const noexcept;

    // --- double-block transform under KnL, KnR, Kn3 ----------------------------------
    // Mode 0: pass 1 encrypts with K1 (bytes 0-7), pass 2 decrypts with K2 (bytes 8-15),
    // pass 3 encrypts with K1. Mode 1 builds the inverse.
    void des2key(const unsigned char* hexkey, short mode) noexcept;
    // 16 bytes to 16 bytes; `into` may equal `from`. Blocks A (bytes 0-7) and B (8-15)
    // trade their middle words between passes, so every output byte depends on all 16
    // input bytes: this is not two ECB blocks.
    void D2des(const unsigned char* from, unsigned char* into) const noexcept;
    // Transforms a whole buffer, 16 bytes at a time, no chaining. When iInPut is not a
    // multiple of 16 the last unit is filled with '0' characters up to the next multiple.
    // cOutPut receives the filled length of bytes; *iOutPut := filled length. With
    // iInPut <= 0 nothing is read or written and *iOutPut := iInPut. Always returns 0.
    // cOutPut may equal cInPut.
    // This form only reads cInPut, iInPut bytes of it: the fill goes into a private copy
    // of the last unit.
    int EnDe_crypt(const char* cInPut, int iInPut, char* cOutPut, int* iOutPut) const noexcept;
    // The same, for a writable cInPut: the engine's documented form, which first appends
    // the '0' fill to cInPut itself (so cInPut needs room for up to 15 more bytes; no
    // terminator) and then transforms it.
    int EnDe_crypt(char* cInPut, int iInPut, char* cOutPut, int* iOutPut) const noexcept;

    // --- caller-held forms: the same operations on the caller's schedules -------------
    // The object's own schedules are never touched, so these are static; call them as
    // CDesKey::D2des(from, into, WnL, WnR, Wn3).
    static void des2key(const unsigned char* hexkey, short mode, std::uint32_t* WnL, std::uint32_t* WnR,
                        std::uint32_t* Wn3) noexcept;
    static void D2des(const unsigned char* from, unsigned char* into, const std::uint32_t* WnL,
                      const std::uint32_t* WnR, const std::uint32_t* Wn3) noexcept;
    // EnDe_crypt's read-only form under the caller's schedules.
    static int EnDe_crypt(const char* cInPut, int iInPut, char* cOutPut, int* iOutPut, const std::uint32_t* WnL,
                          const std::uint32_t* WnR, const std::uint32_t* Wn3) noexcept;

private:
    std::uint32_t KnL[32];  // first pass; also the schedule of single DES
    std::uint32_t KnR[32];  // second pass
    std::uint32_t Kn3[32];  // third pass
};

#endif
