#include "readcard.h"

#include <cstring>
#include <mutex>

#include "keymaterial.h"
#include "platform/outside_call.h"
#include "platform/platform.h"
#include "rf_carddll.h"
#include "standins/standin.h"

namespace tolvix {
namespace {

// Fixed-size so a read never allocates and a key never moves through heap copies.
struct CardKeys {
  char a[9];
  char b[17];
};

std::mutex g_keys_lock;
CardKeys g_keys = {TOLVIX_CARD_KEY_A, TOLVIX_CARD_KEY_B};

struct ReaderEntries {
  decltype(&ReadCardMsg) read = nullptr;
  decltype(&Reader_beep) beep = nullptr;
  plat::LibrarySearch search;
};

#if defined(_WIN32)
// Bound at run time rather than imported: for an import, and for LoadLibrary of a bare name,
// the system looks in the current directory and on PATH when the library is not in the
// program's folder or the system's, and would take one planted there. plat::Library takes
// it from the program's folder, the system folder or the Windows folder, where a vendor
// installs it, and what it imports in turn from its own folder and the system's. Both
// entries or none.
ReaderEntries BindReaderLibrary() {
  plat::Library lib;
  ReaderEntries e;
  if (lib.open(kReaderLibrary, &e.search) != plat::kOk) return e;
  e.read = lib.function<decltype(&ReadCardMsg)>("ReadCardMsg");
  e.beep = lib.function<decltype(&Reader_beep)>("Reader_beep");
  if (!e.read || !e.beep) {
    e.read = nullptr;
    e.beep = nullptr;
    return e;
  }
  lib.release();  // stays loaded until the process ends, as an import would
  return e;
}
#endif

const ReaderEntries &Reader() {
#if defined(_WIN32)
  static const ReaderEntries entries = BindReaderLibrary();
#else
  // A load-time dependency: the loader refuses to start the program without it.
  static const ReaderEntries entries{&ReadCardMsg, &Reader_beep, {}};
#endif
  return entries;
}

bool Digits(const std::string &s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string Text16(const char (&buf)[16]) {
  const void *nul = std::memchr(buf, '\0', sizeof buf);
  return std::string(buf, nul ? static_cast<const char *>(nul) - buf : sizeof buf);
}

}  // namespace

bool ReaderLibraryLoaded() { return Reader().read != nullptr; }

const plat::LibrarySearch &ReaderLibrarySearch() { return Reader().search; }

std::string ReaderLibraryNotice() {
  if (!ReaderLibraryLoaded()) return "";
  // Loaded already (bound, or by the loader): opening it again finds the same one.
  plat::Library lib;
  if (lib.open(kReaderLibrary) != plat::kOk) return "";
  const auto notice = lib.function<cc_standin_fn>(CC_STANDIN_EXPORT);
  const std::string text = notice != nullptr ? notice() : "";
  lib.release();
  return text;
}

bool IsCardKeyA(const std::string &key) { return Digits(key, 8); }
bool IsCardKeyB(const std::string &key) { return Digits(key, 16); }

bool SetCardKeys(const std::string &keyA, const std::string &keyB) {
  if (!IsCardKeyA(keyA) || !IsCardKeyB(keyB)) return false;
  std::lock_guard<std::mutex> hold(g_keys_lock);
  std::memcpy(g_keys.a, keyA.c_str(), sizeof g_keys.a);
  std::memcpy(g_keys.b, keyB.c_str(), sizeof g_keys.b);
  return true;
}

int FoldReadResult(int raw, const char (&bufs)[4][16], std::string &s1, std::string &s2,
                   std::string &s3, std::string &s4, int &Value) {
  s1.clear();
  s2.clear();
  s3.clear();
  s4.clear();
  Value = -1;
  if (raw == -2) return kReadNoCard;
  if (raw < 0 || raw > 99999999) return raw;
  Value = raw;
  s1 = Text16(bufs[0]);
  s2 = Text16(bufs[1]);
  s3 = Text16(bufs[2]);
  s4 = Text16(bufs[3]);
  return kReadOk;
}

int ReadCardInfo(int PortNo, std::string &s1, std::string &s2, std::string &s3,
                 std::string &s4, int &Value) {
  char bufs[4][16] = {};
  CardKeys keys;
  {
    std::lock_guard<std::mutex> hold(g_keys_lock);
    keys = g_keys;
  }
  const ReaderEntries &reader = Reader();
  // The vendor's library, built __cdecl or __stdcall: the call leaves the stack as it was.
  int raw = reader.read ? plat::call_outside(reader.read, PortNo, keys.a, keys.b, bufs[0], bufs[1], bufs[2], bufs[3])
                        : -1;
  return FoldReadResult(raw, bufs, s1, s2, s3, s4, Value);
}

void ReaderBeep(int PortNo, int Code) {
  const ReaderEntries &reader = Reader();
  if (reader.beep) (void)plat::call_outside(reader.beep, PortNo, Code);
}

}  // namespace tolvix
