// The polling thread: reads the reader over and over, beeps, logs each poll and types each
// new card number. The decisions are plain functions; the thread, clock, reader, keyboard
// and pauses sit behind small seams so tests can drive a poll sequence directly.
#ifndef TOLVIX_POLLER_H
#define TOLVIX_POLLER_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keyevents.h"
#include "platform/localtime.h"

namespace tolvix {

using plat::LocalTime;
LocalTime NowLocal();  // the platform layer's local clock

// ---- decisions ----

// The read code in decimal followed directly by its message (GB2312).
std::string ResultTextFor(int code);

// Whether this poll's number counts as a new card; updates lastNo as a poll does. A
// successful read without a number (empty, or blanks alone) is never new and changes nothing.
bool TakeNewCard(int code, const std::string &thisNo, std::string &lastNo);

struct Beep {
  int code;
  int pauseAfterMs;
};
// A new card beeps once; a failed read beeps 2, 2, 14 with 50 ms between; else silence.
std::vector<Beep> BeepsFor(int code, bool newCard);

// Polls without a pause: a negative interval, which the settings box accepts, pauses as 0.
int PauseFor(int pollInterval);

// The log keeps at most 201 thread lines; the 202nd starts a fresh log.
constexpr int kLogLimit = 200;
inline bool LogNeedsClear(int lineCount) { return lineCount > kLogLimit; }

// "yyyy-MM-dd hh:mm:ss : <result text> 。卡号： <number>" in GB2312, the number escaped as
// EscapedCardNumber does; `refused` adds that a new card's number was not typed.
std::string FormatLogLine(const LocalTime &t, const std::string &resultText,
                          const std::string &cardNo, bool refused = false);
// Log text for a terminal: control bytes (below 0x20, and 0x7F) as \xHH, so no text can
// move the cursor, clear the screen or retitle the window. GB2312's two-byte characters use
// bytes from 0xA1 up only, so none is split.
std::string EscapeControlBytes(const std::string &text);
// The extra line written when the system took fewer key events than asked.
std::string FormatKeysLostLine(const LocalTime &t, unsigned asked, unsigned sent);

// ---- seams ----

class LogView {  // the window's log; main thread only
 public:
  virtual ~LogView() = default;
  virtual void Clear() = 0;
  virtual void Append(const std::string &line) = 0;  // GB2312, no line end
};

class CardReader {  // the reader library, as the polling thread uses it
 public:
  virtual ~CardReader() = default;
  virtual int Read(int port, std::string &cardNo) = 0;  // read code; text 2
  virtual void Beep(int port, int code) = 0;
};

class LibraryReader : public CardReader {  // ReadCardInfo and ReaderBeep
 public:
  int Read(int port, std::string &cardNo) override;
  void Beep(int port, int code) override;
};

class MainThreadCall {  // runs a function on the main thread and waits for it
 public:
  virtual ~MainThreadCall() = default;
  virtual void Run(const std::function<void()> &fn) = 0;
};

class DirectCall : public MainThreadCall {  // for a caller that is the main thread
 public:
  void Run(const std::function<void()> &fn) override { fn(); }
};

// A hand-off for a main thread that waits for work (the console front end, tests): the
// poller blocks in Run until the main thread's Pump has run its function. After Close,
// Run returns at once without running anything, so a poller can always be joined.
class HandOff : public MainThreadCall {
 public:
  void Run(const std::function<void()> &fn) override;
  // Runs the pending call, waiting up to timeoutMs for one; true if one ran.
  bool Pump(int timeoutMs);
  void Close();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  const std::function<void()> *pending_ = nullptr;
  unsigned long long done_ = 0;
  bool closed_ = false;
};

struct PollSeams {
  CardReader *reader;
  MainThreadCall *mainThread;
  KeySink *keys;
  std::function<void(int)> sleep;   // empty: a real pause that Stop cuts short
  std::function<LocalTime()> now;   // empty: the local clock
};

class TListThread {
 public:
  explicit TListThread(const PollSeams &seams);  // created suspended
  ~TListThread();
  TListThread(const TListThread &) = delete;
  TListThread &operator=(const TListThread &) = delete;

  int LineCount = 0;
  int PortNo = 0;
  std::string ThisCardNo;
  std::string LastCardNo;
  bool NewCard = false;
  std::string ResultText;
  std::atomic<bool> Running{false};
  int PollInterval = 0;
  // Polls before the thread ends by itself; 0 polls until Stop. Counted by the thread, so
  // poll N+1 never starts (no read, no beep) however late the caller stops it.
  int PollLimit = 0;
  LogView *LogMemo = nullptr;

  void Resume();       // starts the thread body; once
  void Execute();      // the thread body: polls until Running is cleared or PollLimit is met
  void PollOnce();     // one poll: read, decide, beep, show, pause
  void ShowResult();   // main thread: log line, then the keystrokes of a new card
  // Ends the thread after its current poll. The program never needs this (the thread
  // lives as long as the process); a front end that exits cleanly and tests do.
  void Stop();

 private:
  PollSeams seams_;
  std::mutex wait_lock_;
  std::condition_variable wait_cv_;
  std::thread thread_;
};

}  // namespace tolvix

#endif
