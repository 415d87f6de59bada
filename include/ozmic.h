/* Ozmic: packs a transaction record into the card system's sealed message and back, checks
 * message keys, derives the static and dynamic keys, and encrypts passwords and short
 * strings. Plain C functions with undecorated names (cdecl), loaded by file name
 * ("Ozmic.dll" / "libOzmic.so.1") or linked directly.
 *
 * Ownership: every record, header and buffer stays the caller's; the library keeps nothing
 * between calls, allocates nothing and takes no lock, so any number of threads may call it
 * at once as long as they do not share buffers.
 *
 * Two builds of the same sources ship under the same file name. The current build loads the
 * outside cipher library 3DES ("3DES.dll" / "lib3DES.so") when it is attached and does not
 * load without it. The older build loads nothing, lacks en_pwd and depassword, and computes
 * a different enpassword. Everything else, messages included, is identical in both. */
#ifndef OZMIC_H
#define OZMIC_H

#include "cc_api.h"
#include "str8583.h"

#ifdef OZMIC_BUILD
#define OZMIC_API CC_DLL_EXPORT
#else
#define OZMIC_API CC_DLL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Message bodies are built and opened in buffers of this size; a sealed body never exceeds it. */
#define OZMIC_BODY_MAX 1024

/* ---- packing: record <-> header + sealed body -------------------------------------------
 * Keys are the address of 16 key bytes (in practice a 16-character key text: its character
 * codes are the two DES keys). vMD5Key is accepted and never read; it may be null. */

/* Packs the request of vPkg8583->TrCd, seals it under vDesKey and builds the header.
 * vPacked receives *vLenPacked bytes (at most 1024); the header's DataLen is the same length.
 *  0: done.
 * -1: TrCd is not a transaction code, or a required pointer is null; the header is all
 *     zero, vPacked and vLenPacked are not written. */
OZMIC_API int CC_CALL PackProc(const STR8583 *vPkg8583, char vKeyType, const char *vDesKey,
                       const char *vMD5Key, int vReportID, char vPriv, BAGHEAD *vBagHead,
                       char *vPacked, int *vLenPacked);

/* As PackProc for the answer list; the header's BitMap is zero. vPacked must hold 1024 bytes:
 * they are cleared first, so it is all zero after a failure.
 *  0: done.
 * -1: TrCd is not a transaction code, or a required pointer is null. */
OZMIC_API int CC_CALL RetPackProc(const STR8583 *vPkg8583, char vKeyType, const char *vDesKey,
                          const char *vMD5Key, int vReportID, char vPriv, BAGHEAD *vBagHead,
                          char *vPacked, int *vLenPacked);

/* Opens the sealed request body of *vLenPacked bytes at vPacked under vDesKey into the
 * 1500-byte record vPkg8583. vBagHead is not read (test the key with CheckKeySync first).
 * A length that is not a multiple of 16 is filled with '0' characters to the next multiple
 * before opening, in a private copy: vPacked is only read, *vLenPacked bytes of it.
 *  0: every member of the request list is filled, every other member is zero.
 * -1: the length is negative or above 1024, the body is truncated or malformed, its
 *     transaction code is unknown (the usual result of a wrong key), or a required pointer
 *     is null; the record is all zero (when vPkg8583 is not null). */
OZMIC_API int CC_CALL UnPackProc(STR8583 *vPkg8583, const char *vDesKey, const char *vMD5Key,
                         const BAGHEAD *vBagHead, const char *vPacked, const int *vLenPacked);

/* As UnPackProc for an answer body (the answer list).
 *  0: done.
 * -1: as UnPackProc; the record is all zero. */
OZMIC_API int CC_CALL UnRetPackProc(STR8583 *vPkg8583, const char *vDesKey, const char *vMD5Key,
                            const BAGHEAD *vBagHead, const char *vPacked,
                            const int *vLenPacked);

/* Tests a received header's key check value against the 16 key bytes DesKey; reads SyncStr only.
 *  0: the sender used this key.
 * -1: it did not (or DesKey is null). */
OZMIC_API int CC_CALL CheckKeySync(BAGHEAD BagHead, const char *DesKey);

/* Fills a record with fixed sample values (transaction "1110"); nine members are left as they
 * were: CertStr2, CertType, AcceNum, DebAmtTotal, CreAmtTotal, CreateType, ToJnTotal,
 * ToBalance, BankCardNo. No result. */
OZMIC_API void CC_CALL Init8583(STR8583 *Pkg8583);

/* ---- keys ------------------------------------------------------------------------------- */

/* Static key from the first 8 bytes of SeedKey: StaticKey receives 16 characters and a zero
 * byte, two per DES result byte as "%2X" writes them (a byte below 0x10 is a space and one
 * digit). No result. */
OZMIC_API void CC_CALL CreateStaticKey(const unsigned char *SeedKey, unsigned char *StaticKey);

/* Dynamic key from the first 8 bytes of SeedKey, the 16-character StaticKey and today's
 * local date: DynamicKey receives exactly 16 upper-case hex digits and no terminator.
 * No result. */
OZMIC_API void CC_CALL CreateDynamicKey(const unsigned char *SeedKey, const unsigned char *StaticKey,
                                unsigned char *DynamicKey);

/* ---- passwords and short strings -------------------------------------------------------- */

/* Encrypts the first six characters of a password: OutPut receives 16 characters and a
 * zero byte (17 bytes). Current build: single DES through 3DES's _DES, upper-case hex; an
 * empty text (17 zero bytes) when 3DES offers no _DES. Older build: its own cipher, "%2X"
 * form (a space may stand for a leading zero digit). No result. */
OZMIC_API void CC_CALL enpassword(const unsigned char *InPut, unsigned char *OutPut);

/* Current build only. Prepares a password for DES without encrypting it: OutPut receives the
 * prepared 8-byte block and pkey the 8-byte key, each as 16 "%2X" characters and a zero
 * byte (17 bytes each). No result. */
OZMIC_API void CC_CALL en_pwd(const unsigned char *InPut, unsigned char *pkey, unsigned char *OutPut);

/* Current build only. Decodes 32 hex digits (a space stands for '0'; spaces in InPut are
 * turned into '0' in place; missing characters of a shorter text count as '0') into a text
 * of up to 16 bytes in OutPut, zero-filled to 16 bytes. An empty InPut gives an empty
 * OutPut (its first four bytes zero). No result. */
OZMIC_API void CC_CALL depassword(unsigned char *InPut, unsigned char *OutPut);

/* Encrypts the 16 bytes at InPut_Str under the built-in seed key: OutPut_Str receives exactly
 * 32 upper-case hex digits and no terminator.
 *  0: done.
 * -1: a pointer is null; nothing written. */
OZMIC_API int CC_CALL CsEncrypt(const char *InPut_Str, char *OutPut_Str);

/* Reverses CsEncrypt: 32 hex digits at InPut_Str give exactly 16 bytes in OutPut_Str, no
 * terminator.
 *  0: done.
 * -1: a pointer is null; nothing written. */
OZMIC_API int CC_CALL CsDecrypt(const char *InPut_Str, char *OutPut_Str);

#ifdef __cplusplus
}
#endif

#endif
