// Tolvix's stored settings: the poll interval and port the window edits, and the two
// card-access keys a site sets once per installation.
#ifndef TOLVIX_SETTINGS_H
#define TOLVIX_SETTINGS_H

#include <string>

namespace tolvix {

constexpr char kSettingsKey[] = "\\software\\Tolvix\\";
constexpr char kIntervalName[] = "interval:";
constexpr char kPortName[] = "port:";
constexpr char kIntervalDefault[] = "1000";
constexpr char kPortDefault[] = "1";
// The card-access keys: 8 and 16 decimal digits. Absent, the build's defaults apply.
// Never shown in the window or written to the log.
constexpr char kCardKeyAName[] = "cardkeyA:";
constexpr char kCardKeyBName[] = "cardkeyB:";

// Text values under one key; the platform's user settings in the program, a map in tests.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // plat::kOk, kNotFound or kWrongType (the value is not a text); out is empty unless kOk.
  virtual int Read(const char *name, std::string &out) = 0;
  virtual int Write(const char *name, const std::string &value) = 0;  // plat::kOk or an error
};

class UserSettings : public SettingsStore {  // HKCU registry, or the INI file on POSIX
 public:
  explicit UserSettings(const char *key = kSettingsKey) : key_(key) {}
  int Read(const char *name, std::string &out) override;
  int Write(const char *name, const std::string &value) override;

 private:
  std::string key_;
};

// A whole number as the settings box holds it: optional sign, decimal digits, 32 bits.
bool ParseWholeNumber(const std::string &text, int &out);

// Hands the stored card-access keys (or the defaults) to the reader wrapper. On a stored key
// that is not a text of the right form, returns false and names the value in badName; the
// key itself is never repeated anywhere.
bool LoadCardKeys(SettingsStore &store, const char *&badName);

}  // namespace tolvix

#endif
