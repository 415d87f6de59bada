// Key fingerprints (tools/keyprint/fingerprint.h): a plain DES key's is its usual key check
// value; spellings the code reads alike share one, others differ; the build carries those of
// its own settings.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cc_version.h"
#include "fingerprint.h"
#include "keymaterial.h"

#if defined(CC_HAVE_OPENSSL) && __has_include(<openssl/des.h>)
#define OPENSSL_SUPPRESS_DEPRECATED  // the single-DES API is deprecated, not gone
#include <openssl/des.h>

#include <random>
#endif

namespace {

std::string Print(const std::string& setting, const std::string& value) {
    char out[keyprint::kDigits + 1];
    if (!keyprint::fingerprint(setting, value, out)) return "refused";
    return out;
}

// The defaults of cmake/keymaterial.cmake, as the build passed them.
std::map<std::string, std::string> Defaults() {
    std::map<std::string, std::string> d;
    std::istringstream in(KEYPRINT_DEFAULTS);
    std::string entry;
    while (std::getline(in, entry, '|'))
        if (const std::size_t eq = entry.find('='); eq != std::string::npos)
            d[entry.substr(0, eq)] = entry.substr(eq + 1);
    return d;
}

TEST(Fingerprints, APlainDesKeyGivesItsUsualKeyCheckValue) {
    // The first three bytes of zeros enciphered under the key, as openssl enc -des-ecb shows.
    struct Case {
        const char* setting;
        const char* value;
        const char* print;
    };
    const Case cases[] = {
        {"OZMIC_STATIC_DES_KEY", "20020516", "565947"},  // key bytes 32 30 30 32 30 35 31 36
        {"OZMIC_PASSWORD_KEY", "5A3C96E1F0B4278D", "A5D90C"},
        {"OZMIC_PASSWORD_KEY", "0123456789ABCDEF", "D5D44F"},  // the textbook key's check value
    };
    for (const Case& c : cases) EXPECT_EQ(Print(c.setting, c.value), c.print) << c.setting << " " << c.value;
#ifdef OPENSSL_SUPPRESS_DEPRECATED
    // And against OpenSSL's DES for keys of every byte.
    std::mt19937_64 rng(31);
    for (int trial = 0; trial < 200; ++trial) {
        std::string hex;
        DES_cblock key, zeros = {}, out;
        for (auto& b : key) {
            b = static_cast<unsigned char>(rng());
            char two[3];
            std::snprintf(two, sizeof two, "%02X", b);
            hex += two;
        }
        DES_key_schedule ks;
        DES_set_key_unchecked(&key, &ks);
        DES_ecb_encrypt(&zeros, &out, &ks, DES_ENCRYPT);
        char want[7];
        std::snprintf(want, sizeof want, "%02X%02X%02X", out[0], out[1], out[2]);
        ASSERT_EQ(Print("OZMIC_PASSWORD_KEY", hex), want) << hex;
    }
#endif
}

// spellings.txt: each spelling the code reads as the default has the default's fingerprint,
// each other one a fingerprint of its own; the fingerprint of all settings moves with it.
TEST(Fingerprints, SpellingsTheCodeReadsAlikeShareOne) {
    const std::map<std::string, std::string> defaults = Defaults();
    ASSERT_EQ(defaults.size(), std::size(keyprint::kSettings));
    std::ifstream table(KEYPRINT_SPELLINGS);
    ASSERT_TRUE(table) << KEYPRINT_SPELLINGS;
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string setting, spelling, derives;
        if (!(fields >> setting >> spelling >> derives) || setting[0] == '#') continue;
        SCOPED_TRACE(setting + " " + spelling);
        ++rows;
        ASSERT_EQ(defaults.count(setting), 1u);
        const std::string mine = Print(setting, spelling), theirs = Print(setting, defaults.at(setting));
        ASSERT_NE(mine, "refused");
        EXPECT_EQ(mine == theirs, derives == "default") << mine << " against the default's " << theirs;
        keyprint::Chain with, without;
        for (const std::string_view name : keyprint::kSettings) {
            const std::string n(name);
            ASSERT_TRUE(with.add(n, n == setting ? spelling : defaults.at(n)));
            ASSERT_TRUE(without.add(n, defaults.at(n)));
        }
        char a[keyprint::kDigits + 1], b[keyprint::kDigits + 1];
        with.digits(a);
        without.digits(b);
        EXPECT_EQ(std::string(a) == b, derives == "default");
    }
    EXPECT_GT(rows, 15);
}

TEST(Fingerprints, ValuesOfAnotherFormAreRefused) {
    const char* const refused[][2] = {
        {"QUENDA_SEED", "short"},       {"QUENDA_SEED", "ninechars"},    {"OZMIC_PASSWORD_KEY", "5A3C96E1F0B4278G"},
        {"OZMIC_PASSWORD_SUFFIX", "5"}, {"NO_SUCH_SETTING", "12345678"}, {"OZMIC_CHECK_TEXT", ""},
    };
    for (const auto& r : refused) EXPECT_EQ(Print(r[0], r[1]), "refused") << r[0] << " " << r[1];
    keyprint::Chain chain;
    char before[keyprint::kDigits + 1], after[keyprint::kDigits + 1];
    chain.digits(before);
    EXPECT_FALSE(chain.add("QUENDA_SEED", "short"));
    chain.digits(after);
    EXPECT_STREQ(before, after) << "a refused value leaves the chain as it was";
}

// What the configure step wrote into every binary's version header is what this code makes
// of the settings the build was configured with.
TEST(Fingerprints, TheBuildCarriesThoseOfItsSettings) {
    const std::map<std::string, std::string> configured = {
        {"OZMIC_CHECK_TEXT", OZMIC_CHECK_TEXT},
        {"OZMIC_STATIC_DES_KEY", OZMIC_STATIC_DES_KEY},
        {"OZMIC_DATE_MIX_CODE", OZMIC_DATE_MIX_CODE},
        {"OZMIC_PASSWORD_KEY", OZMIC_PASSWORD_KEY},
        {"OZMIC_PASSWORD_CODE_KEY", OZMIC_PASSWORD_CODE_KEY},
        {"OZMIC_PASSWORD_SUFFIX", OZMIC_PASSWORD_SUFFIX},
        {"OZMIC_SHORT_STRING_SEED", OZMIC_SHORT_STRING_SEED},
        {"QUENDA_SEED", QUENDA_SEED},
        {"TOLVIX_CARD_KEY_A", TOLVIX_CARD_KEY_A},
        {"TOLVIX_CARD_KEY_B", TOLVIX_CARD_KEY_B},
    };
    std::string expected;
    keyprint::Chain all;
    for (const std::string_view name : keyprint::kSettings) {
        const std::string n(name);
        ASSERT_EQ(configured.count(n), 1u) << n;
        expected += n + "=" + Print(n, configured.at(n)) + " ";
        ASSERT_TRUE(all.add(n, configured.at(n)));
    }
    char digits[keyprint::kDigits + 1];
    all.digits(digits);
    expected += std::string("all=") + digits;
    EXPECT_EQ(std::string(CC_KEY_FINGERPRINTS), expected);
    EXPECT_EQ(std::string(CC_KEY_FINGERPRINT_ALL), digits);
    // A build with any default in effect says "demo keys" wherever its version shows.
    const bool demo = std::string(CC_DEFAULT_KEY_SETTINGS).size() > 0;
    EXPECT_EQ(CC_DEMO_KEYS == 1, demo);
    EXPECT_EQ(std::string(CC_KEY_NOTE), demo ? std::string("demo keys") : "key fingerprint " + std::string(digits));
}

}  // namespace
