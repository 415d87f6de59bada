// A key probe: Ozmic's key code (deskey, createdynamickey, enpass) built with one spelling of
// the key settings, as a library the test loads beside others built with other spellings.
// For a setting it writes every key that setting takes part in, one per line, so two
// probes derive the same keys from it exactly when their texts are equal.
#include <cstdio>
#include <cstring>
#include <string>

#include "createdynamickey.h"
#include "des3.h"
#include "enpass.h"
#include "keymaterial.h"
#include "ozmic.h"

namespace {

const char* const kPasswords[] = {"", "7", "123456", "abcdef", "9z8y7x6w"};

std::string Hex(const void* bytes, std::size_t n) {
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", static_cast<const unsigned char*>(bytes)[i]);
        s += two;
    }
    return s;
}

std::string StaticKey(const char* seed) {
    unsigned char key[17] = {};
    CreateStaticKey(reinterpret_cast<const unsigned char*>(seed), key);
    return reinterpret_cast<const char*>(key);
}

plat::LocalTime g_date;
plat::LocalTime TheDate() { return g_date; }

// Every date of 2000-2099 with its dynamic key.
std::string DynamicKeys() {
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    ozmic::SetLocalDateSource(TheDate);
    std::string out;
    for (int y = 2000; y <= 2099; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= kDays[m - 1] - (m == 2 && y % 4 != 0 ? 1 : 0); ++d) {
                g_date = plat::LocalTime{static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m),
                                         static_cast<std::uint16_t>(d)};
                unsigned char key[17] = {};
                CreateDynamicKey(reinterpret_cast<const unsigned char*>("S33dKey!"),
                                 reinterpret_cast<const unsigned char*>("0123456789ABCDEF"), key);
                char line[64];
                std::snprintf(line, sizeof line, "%04d%02d%02d %s\n", y, m, d, reinterpret_cast<const char*>(key));
                out += line;
            }
    ozmic::SetLocalDateSource(nullptr);
    return out;
}

std::string Derive(const std::string& setting) {
    std::string out;
    const auto line = [&](const std::string& s) { out += s + '\n'; };
    if (setting == "OZMIC_STATIC_DES_KEY") {
        for (const char* seed : {"00000000", "cAmPu5K1", "~~~~~~~~"}) line(StaticKey(seed));
    } else if (setting == "QUENDA_SEED") {
        line(StaticKey(QUENDA_SEED));
    } else if (setting == "OZMIC_DATE_MIX_CODE") {
        out = DynamicKeys();
    } else if (setting == "OZMIC_PASSWORD_KEY") {
        // The current enpassword: single DES through the cipher library.
        for (const char* pw : kPasswords) {
            unsigned char sealed[17] = {};
            ozmic::EnpasswordThrough(_DES, reinterpret_cast<const unsigned char*>(pw), sealed);
            line(reinterpret_cast<const char*>(sealed));
        }
    } else if (setting == "OZMIC_PASSWORD_CODE_KEY" || setting == "OZMIC_PASSWORD_SUFFIX") {
        // The older enpassword (DES of en_pwd's block under en_pwd's key), depassword, and
        // en_pwd's block (its key text is the folded bytes themselves, parity bits included).
        for (const char* pw : kPasswords) {
            unsigned char sealed[17] = {}, pkey[17] = {}, block[17] = {};
            ozmic::EnpasswordInside(reinterpret_cast<const unsigned char*>(pw), sealed);
            ozmic::PreparePassword(reinterpret_cast<const unsigned char*>(pw), pkey, block);
            line(std::string(reinterpret_cast<const char*>(sealed)) + " " + reinterpret_cast<const char*>(block));
        }
        for (const char* text : {"0123456789ABCDEF0123456789ABCDEF", "FEDCBA9876543210 EDCBA987654321 "}) {
            unsigned char in[33] = {}, plain[16] = {};
            std::memcpy(in, text, 32);
            ozmic::DecodePassword(in, plain);
            line(Hex(plain, sizeof plain));
        }
    } else if (setting == "OZMIC_SHORT_STRING_SEED") {
        for (const char* text : {"0123456789ABCDEF", "password=secret!",
                                 "\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8\xF7\xF6\xF5\xF4\xF3\xF2\xF1\xF0"}) {
            char sealed[32];
            CsEncrypt(text, sealed);
            line(std::string(sealed, sizeof sealed));
        }
    } else if (setting == "OZMIC_CHECK_TEXT") {
        line(OZMIC_CHECK_TEXT);  // as it is: key check plaintext, MD5 key, block key string
    } else if (setting == "TOLVIX_CARD_KEY_A") {
        line(TOLVIX_CARD_KEY_A);  // as it is, to the reader library
    } else if (setting == "TOLVIX_CARD_KEY_B") {
        line(TOLVIX_CARD_KEY_B);
    }
    return out;
}

}  // namespace

// The settings this probe was built with another spelling of, and what the table says they
// derive: "NAME=default NAME=differs ...".
extern "C" CC_EXPORT const char* keyprobe_rows() { return KEYPROBE_ROWS; }

// Writes what `setting` derives; its length, or -1 when it does not fit in `size` bytes.
extern "C" CC_EXPORT int keyprobe_derive(const char* setting, char* out, int size) {
    const std::string text = Derive(setting);
    if (static_cast<int>(text.size()) >= size) return -1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
