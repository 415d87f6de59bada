/*
 * Turns the value of a key setting into one to four DES keys and runs an eight-byte block through
 * them, each result being the input of the next. Chain::add gets the keys from KeysOf, which picks
 * the reading by the setting's name and leaves the plain settings to Whole. The block is the only
 * state kept between calls, so the order of add calls shapes the result, while digits reads it at
 * any point without changing it.
 */
#include "fingerprint.h"

#include <cstring>

#include "deskey.h"
#include "hexform.h"

namespace keyprint {

namespace {

constexpr std::size_t kMaxKeys = 4;  // 16 characters read whole: 32 key bytes

// Starts zeroed, and Whole relies on that: a value of 2 characters writes 4 bytes of its key and
// leaves the other 4 at zero.
struct Keys {
    unsigned char bytes[kMaxKeys][8] = {};
    std::size_t count = 0;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every bit of every character counts: its two halves, one bit up, are two key bytes.
void Whole(std::string_view value, Keys* k) {
    // Rounds up to whole keys: 2 characters give (4 + 7) / 8 = 1, 16 give 39 / 8 = 4. Nothing here
    // checks the bound; the lengths in kWhole keep it within kMaxKeys.
    k->count = (value.size() * 2 + 7) / 8;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // 'A' (0x41) gives 0x08 here and 0x02 on the next line.
        k->bytes[(2 * i) / 8][(2 * i) % 8] = static_cast<unsigned char>((c >> 4) << 1);
        k->bytes[(2 * i + 1) / 8][(2 * i + 1) % 8] = static_cast<unsigned char>((c & 0x0F) << 1);
    }
}

// The keys of `setting` read from `value`; false when the value is not of its form.
bool KeysOf(std::string_view setting, std::string_view value, Keys* k) {
    auto length_is = [&](std::size_t n) { return value.size() == n; };
    if (setting == "OZMIC_STATIC_DES_KEY") {
        if (!length_is(8)) return false;
        std::memcpy(k->bytes[0], value.data(), 8);
        k->count = 1;
    } else if (setting == "OZMIC_SHORT_STRING_SEED") {
        if (!length_is(16)) return false;
        std::memcpy(k->bytes[0], value.data(), 8);
        std::memcpy(k->bytes[1], value.data() + 8, 8);
        k->count = 2;
    } else if (setting == "OZMIC_PASSWORD_KEY") {
        if (!length_is(16)) return false;
        for (std::size_t i = 0; i < 8; ++i) {
            const int hi = HexValue(value[2 * i]), lo = HexValue(value[2 * i + 1]);
            if (hi < 0 || lo < 0) return false;
            k->bytes[0][i] = static_cast<unsigned char>(hi << 4 | lo);
        }
        k->count = 1;
    } else if (setting == "OZMIC_PASSWORD_CODE_KEY") {
        if (!length_is(16)) return false;
        // Different pairs can fold to one byte: '1' (0x31) with '2' (0x32) gives 0x33, as does '3'
        // with '3'.
        for (std::size_t i = 0; i < 8; ++i) k->bytes[0][i] = static_cast<unsigned char>(value[i] | value[i + 8]);
        k->count = 1;
    } else if (setting == "OZMIC_DATE_MIX_CODE") {
        // The bits of each digit that a date's digit (YYYYMMDD, 2000 to 2099) can reach.
        static constexpr unsigned char kReached[8] = {0x02, 0x00, 0x0F, 0x0F, 0x01, 0x0F, 0x03, 0x0F};
        if (!length_is(8)) return false;
        // In the first place '2' (0x32) and '7' (0x37) both leave 0x02, so key byte 0x04; the
        // second place gives 0 whatever its character.
        for (std::size_t i = 0; i < 8; ++i)
            k->bytes[0][i] = static_cast<unsigned char>((static_cast<unsigned char>(value[i]) & kReached[i]) << 1);
        k->count = 1;
    } else {
        // A length above 16 here needs a larger kMaxKeys.
        static constexpr struct {
            std::string_view name;
            std::size_t length;
        } kWhole[] = {{"OZMIC_CHECK_TEXT", 16},
                      {"OZMIC_PASSWORD_SUFFIX", 2},
                      {"QUENDA_SEED", 8},
                      {"TOLVIX_CARD_KEY_A", 8},
                      {"TOLVIX_CARD_KEY_B", 16}};
        for (const auto& w : kWhole) {
            if (setting != w.name) continue;
            if (!length_is(w.length)) return false;
            Whole(value, k);
            return true;
        }
        return false;
    }
    return true;
}

}  // namespace

bool Chain::add(std::string_view setting, std::string_view value) {
    Keys keys;
    // All keys are read before the first encipherment, so a value refused halfway through its hex
    // leaves block_ as it was.
    if (!KeysOf(setting, value, &keys)) return false;
    for (std::size_t i = 0; i < keys.count; ++i) {
        CDesKey des;
        des.deskey(keys.bytes[i], CDesKey::EN0);
        des.des(block_, block_);
    }
    std::memset(keys.bytes, 0, sizeof keys.bytes);
    return true;
}

void Chain::digits(char out[kDigits + 1]) const {
    ozmic::HexText02(block_, kDigits / 2, out);
    out[kDigits] = '\0';
}

// Starts from a fresh Chain, so earlier calls have no influence; out is written only on success.
bool fingerprint(std::string_view setting, std::string_view value, char out[kDigits + 1]) {
    Chain chain;
    if (!chain.add(setting, value)) return false;
    chain.digits(out);
    return true;
}

}  // namespace keyprint
