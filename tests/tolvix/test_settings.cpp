// Stored settings: whole numbers, the card-access keys and the user settings store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "keymaterial.h"
#include "platform/platform.h"
#include "readcard.h"
#include "settings.h"
#include "map_store.h"

using namespace tolvix;

namespace {

using tolvix_test::MapStore;

}  // namespace

TEST(Settings, WholeNumbers) {
  struct {
    const char *text;
    bool ok;
    int value;
  } cases[] = {{"1000", true, 1000},  {"0", true, 0},          {"-5", true, -5},
               {"+7", true, 7},       {"2147483647", true, 2147483647},
               {"-2147483648", true, -2147483647 - 1},
               {"2147483648", false, 0}, {"", false, 0},        {"x", false, 0},
               {"1x", false, 0},      {" 1", false, 0},         {"-", false, 0},
               {"1.5", false, 0},     {"99999999999999999999", false, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    int v = 12345;
    EXPECT_EQ(c.ok, ParseWholeNumber(c.text, v));
    if (c.ok) {
      EXPECT_EQ(c.value, v);
    }
  }
}

TEST(Settings, CardKeysComeFromTheStoreOrTheDefaults) {
  const char *bad = "unset";
  MapStore store;
  EXPECT_TRUE(LoadCardKeys(store, bad));  // absent: the build's defaults
  EXPECT_EQ(nullptr, bad);
  store.values[kCardKeyAName] = "87654321";
  store.values[kCardKeyBName] = "6543210987654321";
  EXPECT_TRUE(LoadCardKeys(store, bad));

  store.values[kCardKeyAName] = "8765432";  // one digit short
  EXPECT_FALSE(LoadCardKeys(store, bad));
  EXPECT_STREQ(kCardKeyAName, bad);
  store.values[kCardKeyAName] = "";  // empty reads as absent
  store.values[kCardKeyBName] = "65432109876543210";
  EXPECT_FALSE(LoadCardKeys(store, bad));
  EXPECT_STREQ(kCardKeyBName, bad);
  store.values.erase(kCardKeyBName);
  store.errors[kCardKeyBName] = plat::kWrongType;
  EXPECT_FALSE(LoadCardKeys(store, bad));
  EXPECT_STREQ(kCardKeyBName, bad);
  EXPECT_TRUE(SetCardKeys(TOLVIX_CARD_KEY_A, TOLVIX_CARD_KEY_B));
}

TEST(Settings, UserSettingsRoundTripUnderTheirOwnKey) {
#if !defined(_WIN32)
  auto dir = std::filesystem::temp_directory_path() / ("tolvix-cfg-" + std::to_string(std::rand()));
  ASSERT_EQ(plat::kOk, plat::set_env("XDG_CONFIG_HOME", dir.string().c_str()));
#endif
  const char *key = "\\software\\TolvixSettingsTest\\";
  plat::user_setting_remove_key(key);
  UserSettings s(key);
  std::string v = "stale";
  EXPECT_EQ(plat::kNotFound, s.Read(kPortName, v));
  EXPECT_EQ("", v);
  EXPECT_EQ(plat::kOk, s.Write(kPortName, "x"));
  EXPECT_EQ(plat::kOk, s.Write(kIntervalName, ""));
  EXPECT_EQ(plat::kOk, s.Read(kPortName, v));
  EXPECT_EQ("x", v);
  EXPECT_EQ(plat::kOk, s.Read(kIntervalName, v));
  EXPECT_EQ("", v);
  ASSERT_EQ(plat::kOk, plat::user_setting_write_number(key, kPortName, 7));
  EXPECT_EQ(plat::kWrongType, s.Read(kPortName, v));
  plat::user_setting_remove_key(key);
#if !defined(_WIN32)
  std::filesystem::remove_all(dir);
#endif
}
