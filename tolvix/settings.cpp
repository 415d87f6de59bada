#include "settings.h"

#include <cerrno>
#include <cstdlib>

#include "keymaterial.h"
#include "platform/platform.h"
#include "readcard.h"

namespace tolvix {

int UserSettings::Read(const char *name, std::string &out) {
  char buf[512];
  int rc = plat::user_setting_read(key_.c_str(), name, buf, sizeof buf);
  // A value cut to size is still read (and then fails whatever check it meets).
  out = (rc == plat::kOk || rc == plat::kTooSmall) ? std::string(buf) : std::string();
  return rc == plat::kTooSmall ? plat::kOk : rc;
}

int UserSettings::Write(const char *name, const std::string &value) {
  return plat::user_setting_write(key_.c_str(), name, value.c_str());
}

bool ParseWholeNumber(const std::string &text, int &out) {
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (i == text.size() || text.size() > 12) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < -2147483648LL || v > 2147483647LL) return false;
  out = static_cast<int>(v);
  return true;
}

bool LoadCardKeys(SettingsStore &store, const char *&badName) {
  std::string a, b;
  int ra = store.Read(kCardKeyAName, a);
  int rb = store.Read(kCardKeyBName, b);
  // Absent, empty or unreadable: the build's defaults, as for the other settings. A value
  // of the wrong type is a site's mistake and stops the start like any bad setting.
  if (ra != plat::kWrongType && a.empty()) a = TOLVIX_CARD_KEY_A;
  if (rb != plat::kWrongType && b.empty()) b = TOLVIX_CARD_KEY_B;
  badName = nullptr;
  if (!IsCardKeyA(a)) badName = kCardKeyAName;
  else if (!IsCardKeyB(b)) badName = kCardKeyBName;
  bool ok = badName == nullptr && SetCardKeys(a, b);
  a.assign(a.size(), '\0');
  b.assign(b.size(), '\0');
  return ok;
}

}  // namespace tolvix
