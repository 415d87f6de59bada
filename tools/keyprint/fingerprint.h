// Key fingerprints: a short check value for each key setting, made the way payment systems
// show a key check value (zeros enciphered under the key, the first few hex digits), so two
// builds' key material can be compared without showing it. The one place they are computed:
// the build writes them into every binary's version header, the release command prints them
// for a keys file.
//
// Each setting is turned into DES keys the way the code reads it, so two spellings the code
// reads alike have one fingerprint:
//  - a DES key as written (OZMIC_STATIC_DES_KEY: its 8 characters; OZMIC_SHORT_STRING_SEED:
//    two keys of 8 characters), hex for its key bytes (OZMIC_PASSWORD_KEY), or folded to them
//    (OZMIC_PASSWORD_CODE_KEY: byte i is character i OR character i + 8): DES itself ignores
//    the parity bit of every key byte, as the code's own use does;
//  - OZMIC_DATE_MIX_CODE: only the bits a date of 2000-2099 reaches count; each masked digit,
//    moved up one bit, is a key byte;
//  - every other setting counts whole: each character's two halves, moved up one bit (so no
//    bit lands on a parity bit), are two key bytes, eight to a key, the last one filled with
//    zero bytes.
// A block of eight zero bytes is enciphered with single DES under each of the setting's keys
// in turn (for a plain 8-byte DES key this is the usual key check value); the first three
// bytes, as six hex digits, are the fingerprint. The fingerprint of all settings together
// runs the same block on through every setting's keys in the order of the list.
//
// Settings of 8 decimal digits or fewer can be searched from their fingerprint in seconds:
// it shows nothing that every copy of the binaries, which holds the settings, does not.
#ifndef CC_TOOLS_KEYPRINT_FINGERPRINT_H
#define CC_TOOLS_KEYPRINT_FINGERPRINT_H

#include <cstddef>
#include <string_view>

namespace keyprint {

/* Hex digits in a fingerprint. */
constexpr std::size_t kDigits = 6;

/* The key settings, in the order of the build's list (cmake/keymaterial.cmake). */
constexpr std::string_view kSettings[] = {
    "OZMIC_CHECK_TEXT",        "OZMIC_STATIC_DES_KEY",  "OZMIC_DATE_MIX_CODE",     "OZMIC_PASSWORD_KEY",
    "OZMIC_PASSWORD_CODE_KEY", "OZMIC_PASSWORD_SUFFIX", "OZMIC_SHORT_STRING_SEED", "QUENDA_SEED",
    "TOLVIX_CARD_KEY_A",       "TOLVIX_CARD_KEY_B",
};

/* Runs a block of zeros through settings' keys: one setting for its own fingerprint, every
 * one in turn for all together. */
class Chain {
public:
    /* Runs the block on through the keys of `setting` read from `value`. False (the block
     * unchanged) for a setting not in kSettings or a value not of its length, or not hex
     * where hex is read. */
    bool add(std::string_view setting, std::string_view value);
    /* The fingerprint so far: kDigits upper-case hex digits and a zero byte. */
    void digits(char out[kDigits + 1]) const;

private:
    unsigned char block_[8] = {};
};

/* The fingerprint of one setting; false as Chain::add. */
bool fingerprint(std::string_view setting, std::string_view value, char out[kDigits + 1]);

}  // namespace keyprint

#endif
