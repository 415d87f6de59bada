#include "poller.h"

#include <chrono>
#include <cstdio>

#include "platform/escape.h"
#include "platform/platform.h"
#include "readcard.h"
#include "tolvix_text.h"

namespace tolvix {

LocalTime NowLocal() {
  LocalTime t{};
  plat::local_time(&t);
  return t;
}

std::string ResultTextFor(int code) {
  const char *msg;
  switch (code) {
    case kReadOk: msg = tolvix_msg_ok; break;
    case kReadNoCard: msg = tolvix_msg_no_card; break;
    case -1: msg = tolvix_msg_port; break;
    case -3: msg = tolvix_msg_serial; break;
    case -4: msg = tolvix_msg_key; break;
    case -5: msg = tolvix_msg_read; break;
    default: msg = tolvix_msg_other; break;
  }
  return std::to_string(code) + msg;
}

bool TakeNewCard(int code, const std::string &thisNo, std::string &lastNo) {
  if (code == kReadNoCard) {
    lastNo = thisNo;  // empty: the next read of any card, the same one too, is new
    return false;
  }
  // A read that gave no number is no card: typed, it would be a lone Enter that submits
  // whatever form has the focus. Like a failure it leaves the last card as it was.
  if (code != kReadOk || IsBlankNumber(thisNo) || lastNo == thisNo) return false;
  lastNo = thisNo;
  return true;
}

std::vector<Beep> BeepsFor(int code, bool newCard) {
  if (newCard) return {{2, 0}};
  if (code != kReadOk && code != kReadNoCard) return {{2, 50}, {2, 50}, {14, 0}};
  return {};
}

int PauseFor(int pollInterval) { return pollInterval < 0 ? 0 : pollInterval; }

namespace {
std::string Stamp(const LocalTime &t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d : ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buf;
}
}  // namespace

std::string FormatLogLine(const LocalTime &t, const std::string &resultText,
                          const std::string &cardNo, bool refused) {
  return Stamp(t) + resultText + tolvix_card_no_label + EscapedCardNumber(cardNo) +
         (refused ? tolvix_number_refused : "");
}

std::string EscapeControlBytes(const std::string &text) {
  std::string out;
  char shown[4];
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    out.append(shown, cc_escape_byte(cc_escape_keeps(CC_ESCAPE_TEXT, b), b, shown));
  }
  return out;
}

std::string FormatKeysLostLine(const LocalTime &t, unsigned asked, unsigned sent) {
  char buf[256];
  std::snprintf(buf, sizeof buf, tolvix_keys_lost_format, asked, sent);
  return Stamp(t) + buf;
}

int LibraryReader::Read(int port, std::string &cardNo) {
  std::string s1, s3, s4;
  int value = -1;
  return ReadCardInfo(port, s1, cardNo, s3, s4, value);
}

void LibraryReader::Beep(int port, int code) { ReaderBeep(port, code); }

void HandOff::Run(const std::function<void()> &fn) {
  std::unique_lock<std::mutex> hold(lock_);
  // One poller at a time; a second caller waits its turn.
  cv_.wait(hold, [&] { return closed_ || pending_ == nullptr; });
  if (closed_) return;
  pending_ = &fn;
  unsigned long long ticket = done_ + 1;
  cv_.notify_all();
  cv_.wait(hold, [&] { return closed_ || done_ >= ticket; });
  if (pending_ == &fn) pending_ = nullptr;  // closed before the main thread took it
}

bool HandOff::Pump(int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!cv_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                    [&] { return closed_ || pending_ != nullptr; }) ||
      closed_)
    return false;
  const std::function<void()> *fn = pending_;
  hold.unlock();
  (*fn)();  // the poller is blocked in Run meanwhile, so fn and what it reads stay put
  hold.lock();
  pending_ = nullptr;
  ++done_;
  cv_.notify_all();
  return true;
}

void HandOff::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  cv_.notify_all();
}

TListThread::TListThread(const PollSeams &seams) : seams_(seams) {
  if (!seams_.now) seams_.now = NowLocal;
  if (!seams_.sleep) {
    // A pause that Stop can cut short.
    seams_.sleep = [this](int ms) {
      std::unique_lock<std::mutex> hold(wait_lock_);
      wait_cv_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return !Running; });
    };
  }
}

TListThread::~TListThread() {
  if (thread_.joinable()) thread_.detach();  // lives with the process, as the program wants
}

void TListThread::Resume() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TListThread::Stop() {
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    Running = false;
  }
  wait_cv_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TListThread::Execute() {
  LineCount = 0;
  for (int n = 1;; ++n) {
    PollOnce();
    if (!Running || (PollLimit > 0 && n >= PollLimit)) break;
  }
}

void TListThread::PollOnce() {
  NewCard = false;
  ResultText.clear();
  std::string number;
  int code = seams_.reader->Read(PortNo, number);
  ThisCardNo = number;
  NewCard = TakeNewCard(code, ThisCardNo, LastCardNo);
  ResultText = ResultTextFor(code);
  for (const Beep &b : BeepsFor(code, NewCard)) {
    seams_.reader->Beep(PortNo, b.code);
    if (b.pauseAfterMs > 0) seams_.sleep(b.pauseAfterMs);
  }
  seams_.mainThread->Run([this] { ShowResult(); });
  seams_.sleep(PauseFor(PollInterval));
}

void TListThread::ShowResult() {
  if (LogNeedsClear(LineCount)) {
    if (LogMemo) LogMemo->Clear();
    LineCount = 0;
  }
  ++LineCount;
  // A card text that holds anything but digits, letters and blanks is never typed: its
  // characters would be keys of their own (the Windows key, paste, cut).
  const bool refused = NewCard && !IsTypableNumber(ThisCardNo);
  if (LogMemo) LogMemo->Append(FormatLogLine(seams_.now(), ResultText, ThisCardNo, refused));
  if (!NewCard || refused || !seams_.keys) return;
  TypeOutcome typed = TypeCardNumber(*seams_.keys, ThisCardNo);
  if (typed.sent < typed.asked) {
    // Said in the log rather than passed over: the number did not reach the focused window.
    // Counted like any line, so the log stays within its limit.
    ++LineCount;
    if (LogMemo) LogMemo->Append(FormatKeysLostLine(seams_.now(), typed.asked, typed.sent));
  }
}

}  // namespace tolvix
