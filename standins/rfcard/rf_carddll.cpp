// Stand-in reader: replays a script instead of talking to hardware, so the program and its
// tests can present cards on any machine.
//
// RF_CARD_SCRIPT names the script: one line per ReadCardMsg call, the last line repeating
// once the script is used up. Blank lines and lines starting with '#' are skipped.
//   none                            no card on the reader (result -2)
//   fail <integer>                  that raw result, buffers untouched (e.g. fail -7)
//   card <number>[|<out1>|<out3>|<out4>|<value>]
//                                   a card: <number> goes to buffer 2 (may be empty), the
//                                   optional texts to buffers 1, 3, 4, <value> (default 0)
//                                   is the result. Texts are taken byte for byte; one of 16
//                                   bytes or more fills its buffer without a terminator, as
//                                   a misbehaving reader would.
// Without RF_CARD_SCRIPT, or when it cannot be read, the reader is unreachable (result -1);
// an empty script means no card; a malformed line reads as a read error (-5).
// Also -1 for a port below 1, and -4 when a key is not 8 resp. 16 decimal digits.
//
// RF_CARD_BEEPS, when set, names a file to which every Reader_beep call appends a line
// "beep <port> <code>".
#include "rf_carddll.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "standins/announce.h"

namespace {

std::string EnvText(const char *name) {
#if defined(_WIN32)
  // The process environment, not a C runtime's copy: tests set it with SetEnvironmentVariable.
  char buf[1024];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  return (n > 0 && n < sizeof buf) ? std::string(buf, n) : std::string();
#else
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
#endif
}

struct Script {
  std::mutex lock;
  std::string path;
  bool readable = false;
  std::vector<std::string> lines;
  size_t next = 0;

  void Load(const std::string &p) {
    path = p;
    lines.clear();
    next = 0;
    std::ifstream in(p, std::ios::binary);
    readable = !p.empty() && in.good();
    std::string line;
    while (readable && std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      lines.push_back(line);
    }
  }
};

Script &TheScript() {
  static Script s;
  return s;
}

bool AllDigits(const char *s, size_t n) {
  if (!s) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return s[n] == '\0';
}

bool ParseInt(const std::string &t, int &out) {
  if (t.empty()) return false;
  errno = 0;
  char *end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < -2147483648LL || v > 2147483647LL) return false;
  out = static_cast<int>(v);
  return true;
}

void Fill(char *buf, const std::string &text) {
  std::memset(buf, 0, 16);
  std::memcpy(buf, text.data(), text.size() < 16 ? text.size() : 16);
}

int Malformed(const std::string &line) {
  std::fprintf(stderr, "rf_carddll stand-in: cannot read script line \"%s\"\n", line.c_str());
  return -5;
}

int Replay(const std::string &line, char *out1, char *out2, char *out3, char *out4) {
  if (line == "none") return -2;
  if (line.rfind("fail ", 0) == 0) {
    int raw = 0;
    return ParseInt(line.substr(5), raw) ? raw : Malformed(line);
  }
  if (line != "card" && line.rfind("card ", 0) != 0) return Malformed(line);
  std::vector<std::string> f;
  std::string rest = line.size() > 5 ? line.substr(5) : std::string();
  size_t start = 0;
  for (;;) {
    size_t bar = rest.find('|', start);
    f.push_back(rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (f.size() > 5) return Malformed(line);
  f.resize(5);
  int value = 0;
  if (!f[4].empty() && (!ParseInt(f[4], value) || value < 0)) return Malformed(line);
  Fill(out1, f[1]);
  Fill(out2, f[0]);
  Fill(out3, f[2]);
  Fill(out4, f[3]);
  return value;
}

}  // namespace

// The stand-ins' mark (standins/standin.h).
CC_EXTERN_C CC_EXPORT const char *cc_standin(void) {
  return "stand-in of the card reader library, replaying RF_CARD_SCRIPT: not for a site";
}

RF_API int RF_CALL ReadCardMsg(int port, const char *keyA, const char *keyB, char *out1,
                               char *out2, char *out3, char *out4) {
  if (port < 1) return -1;
  if (!AllDigits(keyA, 8) || !AllDigits(keyB, 16)) return -4;
  if (!out1 || !out2 || !out3 || !out4) return -5;
  Script &s = TheScript();
  std::lock_guard<std::mutex> hold(s.lock);
  std::string path = EnvText("RF_CARD_SCRIPT");
  if (path != s.path || !s.readable) s.Load(path);
  if (!s.readable) return -1;
  if (s.lines.empty()) return -2;
  const std::string &line = s.lines[s.next];
  if (s.next + 1 < s.lines.size()) ++s.next;
  return Replay(line, out1, out2, out3, out4);
}

RF_API int RF_CALL Reader_beep(int port, int code) {
  std::string path = EnvText("RF_CARD_BEEPS");
  if (path.empty()) return 0;
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  if (FILE *f = std::fopen(path.c_str(), "ab")) {
    std::fprintf(f, "beep %d %d\n", port, code);
    std::fclose(f);
  }
  return 0;
}
