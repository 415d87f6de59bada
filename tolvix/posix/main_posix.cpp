// tolvix: the card reader front end for a Linux desktop. The same polling core as the tray
// program; the log goes to standard output in the terminal's character set (control bytes
// escaped, so no card or reader text drives the terminal), and each new
// card number is typed into the focused X window (or, with --dry-run, printed as key events).
//
//   tolvix [--dry-run] [--polls N] | --help | --version
//
// Settings: $XDG_CONFIG_HOME/tolvix/tolvix.ini ("interval:", "port:", "cardkeyA:", "cardkeyB:").
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cc_version.h"
#include "form_logic.h"
#include "poller.h"
#include "readcard.h"
#include "posix/xtest_sink.h"
#include "settings.h"

namespace tolvix {
namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// GB2312 to the terminal's character set; unconvertible bytes become '?'.
class Terminal {
 public:
  Terminal() {
    std::setlocale(LC_ALL, "");
    const char *cs = nl_langinfo(CODESET);
    if (cs && std::strcmp(cs, "GB2312") != 0) cd_ = iconv_open(cs, "GB2312");
  }
  ~Terminal() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  std::string Convert(const std::string &gb) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return gb;
    std::string out;
    char buf[1024];
    char *in = const_cast<char *>(gb.data());
    size_t inLeft = gb.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
      char *o = buf;
      size_t oLeft = sizeof buf;
      size_t rc = iconv(cd_, &in, &inLeft, &o, &oLeft);
      out.append(buf, static_cast<size_t>(o - buf));
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
        out += '?';  // a byte the terminal cannot show
        ++in;
        --inLeft;
      }
    }
    return out;
  }
  void Line(std::FILE *f, const std::string &gb) {
    std::string t = Convert(EscapeControlBytes(gb));
    std::fprintf(f, "%s\n", t.c_str());
    std::fflush(f);
  }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

class StdoutLog : public LogView {
 public:
  explicit StdoutLog(Terminal &t) : term_(t) {}
  void Clear() override {}  // a terminal scrolls; nothing to clear
  void Append(const std::string &line) override { term_.Line(stdout, line); }

 private:
  Terminal &term_;
};

// No window here: the boxes are the stored texts, errors go to standard error.
class ConsoleView : public FormView {
 public:
  explicit ConsoleView(Terminal &t) : term_(t) {}
  std::string interval = "1000", port = "1";
  std::string IntervalText() override { return interval; }
  void SetIntervalText(const std::string &t) override { interval = t; }
  std::string PortText() override { return port; }
  void SetPortText(const std::string &t) override { port = t; }
  void SetUpTray() override {}
  void ShowMainWindow() override {}
  void HideMainWindow() override {}
  void FocusLog() override {}
  void CloseWindow() override {}
  void ErrorBox(const std::string &text) override { term_.Line(stderr, text); }
  bool ConfirmBox(const std::string &, const std::string &) override { return false; }
  void AppendLog(const std::string &line) override { term_.Line(stdout, line); }

 private:
  Terminal &term_;
};

void PrintUsage(std::FILE *f) {
  std::fprintf(f,
               "usage: tolvix [--dry-run] [--polls N]\n"
               "Polls the card reader and types each new card number, then Enter, into the\n"
               "focused X window; log lines go to standard output.\n"
               "  --dry-run   print the key events instead of typing them\n"
               "  --polls N   stop after N polls (default: until interrupted)\n"
               "  --version   the version and source revision\n"
               "Settings: $XDG_CONFIG_HOME/tolvix/tolvix.ini, section [software\\Tolvix]:\n"
               "interval: (ms between polls), port: (the reader's serial port), cardkeyA:, cardkeyB:.\n");
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

}  // namespace
}  // namespace tolvix

int main(int argc, char **argv) {
  if (cc_version_requested(argc, argv, "tolvix")) {
    // Which reader library the loader bound, when it is a stand-in.
    const std::string notice = tolvix::ReaderLibraryNotice();
    if (!notice.empty()) std::printf("reader library: %s\n", notice.c_str());
    return 0;
  }
  using namespace tolvix;
  bool dryRun = false;
  long polls = 0;  // 0: until interrupted
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintUsage(stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--dry-run") == 0) {
      dryRun = true;
    } else if (std::strcmp(argv[i], "--polls") == 0 && i + 1 < argc) {
      char *end = nullptr;
      polls = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || polls < 1 || polls > 1000000000) return Usage();
    } else {
      return Usage();
    }
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  Terminal term;
  StdoutLog log(term);
  ConsoleView view(term);
  UserSettings store;
  LibraryReader reader;
  HandOff handOff;
  std::unique_ptr<KeySink> keys;
  if (dryRun) {
    keys = std::make_unique<PrintingSink>(stdout);
  } else {
    auto x = std::make_unique<XTestSink>();
    if (!x->Ready())
      std::fprintf(stderr, "tolvix: no X display with the XTest extension; card numbers are not typed\n");
    keys = std::move(x);
  }
  std::unique_ptr<TListThread> thread;
  FormLogic logic(view, store, [&](int port, int interval) {
    thread = std::make_unique<TListThread>(PollSeams{&reader, &handOff, keys.get(), nullptr, nullptr});
    thread->PortNo = port;
    thread->LogMemo = &log;
    thread->Running = true;
    thread->PollInterval = interval;
    thread->PollLimit = static_cast<int>(polls);
    thread->Resume();
  });
  logic.FormCreate();
  if (!logic.Polling) return 1;

  long shown = 0;
  while (!g_stop && (polls == 0 || shown < polls))
    if (handOff.Pump(200)) ++shown;
  handOff.Close();
  thread->Stop();
  return 0;
}
