// The polling core: what a sequence of polls types, beeps and logs, driven through its seams.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keyevents.h"
#include "poller.h"

#if defined(_WIN32)
#include <windows.h>
#endif

using namespace tolvix;

namespace tolvix {
void PrintTo(const KeyEvent &e, std::ostream *os) { *os << e.vk << (e.up ? "up" : "down"); }
}  // namespace tolvix

namespace {

// GB2312 bytes as iconv -f UTF-8 -t GB2312 gives them.
const std::string kOk = "\xb6\xc1\xbf\xa8\xb3\xc9\xb9\xa6";                 // 读卡成功
const std::string kNoCard = "\xc3\xbb\xd3\xd0\xb7\xa2\xcf\xd6\xbf\xa8";      // 没有发现卡
const std::string kPort = "\xc1\xac\xbd\xd3\xb4\xae\xbf\xda\xb4\xed\xce\xf3";  // 连接串口错误
const std::string kSerial =
    "\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\xbf\xa8\xb5\xc4\xce\xa8\xd2\xbb\xd0\xf2\xc1\xd0\xba\xc5";
const std::string kKey = "\xd7\xb0\xc8\xeb\xc3\xdc\xd4\xbf\xb4\xed\xce\xf3";  // 装入密钥错误
const std::string kRead = "\xb6\xc1\xbf\xa8\xb4\xed\xce\xf3";                 // 读卡错误
const std::string kOther = "\xc6\xe4\xcb\xfb\xb6\xc1\xbf\xa8\xb4\xed\xce\xf3";  // 其他读卡错误
const std::string kCardNo = "\x20\xa1\xa3\xbf\xa8\xba\xc5\xa3\xba\x20";        // " 。卡号： "
// "应送 8 个按键事件，实际送出 3 个"
const std::string kLost8of3 =
    "\xd3\xa6\xcb\xcd\x20\x38\x20\xb8\xf6\xb0\xb4\xbc\xfc\xca\xc2\xbc\xfe\xa3\xac\xca\xb5\xbc"
    "\xca\xcb\xcd\xb3\xf6\x20\x33\x20\xb8\xf6";

struct Poll {
  int code;
  std::string number;
};

// Reads from a list and writes every beep, pause and main-thread call into one trace.
struct Rig : CardReader, MainThreadCall, LogView {
  std::deque<Poll> polls;
  std::vector<std::string> trace;
  std::vector<std::string> lines;
  int clears = 0;
  RecordingKeySink keys;
  TListThread thread;

  Rig()
      : thread(PollSeams{this, this, &keys,
                         [this](int ms) { trace.push_back("sleep" + std::to_string(ms)); },
                         [] { return LocalTime{2003, 2, 19, 14, 41, 5}; }}) {
    thread.LogMemo = this;
    thread.PortNo = 4;
    thread.PollInterval = 1000;
  }
  int Read(int port, std::string &cardNo) override {
    EXPECT_EQ(4, port);
    Poll p = polls.front();
    polls.pop_front();
    cardNo = p.number;
    return p.code;
  }
  void Beep(int port, int code) override {
    EXPECT_EQ(4, port);
    trace.push_back("beep" + std::to_string(code));
  }
  void Run(const std::function<void()> &fn) override {
    trace.push_back("show");
    fn();
  }
  void Clear() override {
    lines.clear();
    ++clears;
  }
  void Append(const std::string &line) override { lines.push_back(line); }

  // One poll; what it typed ("T<number>", "" when nothing) and its beeps ("B2,2,14").
  std::string PollOnce(const Poll &p) {
    polls.push_back(p);
    trace.clear();
    keys.events.clear();
    thread.PollOnce();
    std::string out;
    if (!keys.events.empty()) {
      std::string typed;
      bool shift = false;
      for (const KeyEvent &e : keys.events) {
        if (e.vk == kVkShift) shift = !e.up;
        if (e.up || e.vk == kVkShift || e.vk == kVkReturn) continue;
        bool letter = e.vk >= 'A' && e.vk <= 'Z';
        typed += static_cast<char>(letter && !shift ? e.vk - 'A' + 'a' : e.vk);
      }
      if (keys.budget < 0) {
        EXPECT_EQ(KeyEventsFor(typed), keys.events);
      }
      out = "T" + typed;
    }
    std::string beeps;
    for (const std::string &t : trace)
      if (t.rfind("beep", 0) == 0) beeps += (beeps.empty() ? "" : ",") + t.substr(4);
    if (!beeps.empty()) out += (out.empty() ? "B" : " B") + beeps;
    return out;
  }
};

}  // namespace

TEST(PollSequence, NewCardsAreTypedAndBeepedOnce) {
  struct Case {
    const char *name;
    std::vector<Poll> polls;
    std::vector<std::string> expect;  // per poll
  } cases[] = {
      {"same card left on the reader", {{0, "3012"}, {0, "3012"}, {0, "3012"}}, {"T3012 B2", "", ""}},
      {"card, no card, same card", {{0, "3012"}, {-99, ""}, {0, "3012"}}, {"T3012 B2", "", "T3012 B2"}},
      {"card, failure, same card", {{0, "3012"}, {-5, ""}, {0, "3012"}}, {"T3012 B2", "B2,2,14", ""}},
      {"card A then card B", {{0, "3012"}, {0, "3013"}}, {"T3012 B2", "T3013 B2"}},
      {"numbers differ by case", {{0, "ab"}, {0, "AB"}}, {"Tab B2", "TAB B2"}},
      {"empty number at start", {{0, ""}}, {""}},
      {"empty number after no card", {{-99, ""}, {0, ""}}, {"", ""}},
      // An empty number is no card: no lone Enter (it would submit the focused form), no
      // beep, and the card typed before it is not typed again when it is read next.
      {"empty number after a typed one", {{0, "7"}, {0, ""}, {0, "7"}}, {"T7 B2", "", ""}},
      {"blanks alone after a typed one", {{0, "7"}, {0, "  "}, {0, "8"}}, {"T7 B2", "", "T8 B2"}},
      {"a blank inside a number", {{0, "12 34"}, {0, "12 34"}}, {"T12 34 B2", ""}},
      {"large raw failure", {{0, "7"}, {100000000, ""}, {0, "7"}}, {"T7 B2", "B2,2,14", ""}},
      {"unknown failure", {{-7, ""}, {0, "7"}}, {"B2,2,14", "T7 B2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (size_t i = 0; i < c.polls.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.expect[i], rig.PollOnce(c.polls[i]));
    }
    EXPECT_EQ(c.polls.size(), rig.lines.size());  // every poll logs, typed or not
  }
}

TEST(PollSequence, FailureBeepsPauseThenShowThenWaitTheInterval) {
  Rig rig;
  rig.PollOnce({-1, ""});
  EXPECT_EQ((std::vector<std::string>{"beep2", "sleep50", "beep2", "sleep50", "beep14", "show",
                                      "sleep1000"}),
            rig.trace);
  rig.thread.PollInterval = 0;
  rig.PollOnce({0, "5"});
  EXPECT_EQ((std::vector<std::string>{"beep2", "show", "sleep0"}), rig.trace);
  EXPECT_EQ((std::vector<int>{10}), rig.keys.pauses);  // only Enter waits
  rig.thread.PollInterval = -5;  // pauses as 0, never as an endless wait
  rig.PollOnce({-99, ""});
  EXPECT_EQ((std::vector<std::string>{"show", "sleep0"}), rig.trace);
}

TEST(PollLog, LinesCarryTimeResultAndNumberInGb2312) {
  Rig rig;
  rig.PollOnce({0, "3012345678"});
  rig.PollOnce({-99, ""});
  ASSERT_EQ(2u, rig.lines.size());
  EXPECT_EQ("2003-02-19 14:41:05 : 0" + kOk + kCardNo + "3012345678", rig.lines[0]);
  EXPECT_EQ("2003-02-19 14:41:05 : -99" + kNoCard + kCardNo, rig.lines[1]);

  struct {
    int code;
    std::string text;
  } results[] = {{0, "0" + kOk},         {-99, "-99" + kNoCard}, {-1, "-1" + kPort},
                 {-3, "-3" + kSerial},   {-4, "-4" + kKey},      {-5, "-5" + kRead},
                 {-6, "-6" + kOther},    {-7, "-7" + kOther},    {100000000, "100000000" + kOther},
                 {-2, "-2" + kOther}};
  for (const auto &r : results) EXPECT_EQ(r.text, ResultTextFor(r.code)) << r.code;
  EXPECT_EQ("1999-12-31 23:59:59 : x" + kCardNo + "y",
            FormatLogLine({1999, 12, 31, 23, 59, 59}, "x", "y"));
}

// What the Linux front end writes to its terminal: no control byte gets through.
TEST(PollLog, TerminalTextHasItsControlBytesEscaped) {
  struct {
    std::string in, out;
  } cases[] = {
      {"nRet:0;sCardNo:\x1b]0;owned\x07,12", "nRet:0;sCardNo:\\x1B]0;owned\\x07,12"},
      {"a\rb\nc\td\x7f", "a\\x0Db\\x0Ac\\x09d\\x7F"},
      {"0" + kOk + kCardNo + "12", "0" + kOk + kCardNo + "12"},  // GB2312 stays as it is
  };
  for (const auto &c : cases) EXPECT_EQ(c.out, EscapeControlBytes(c.in));
}

TEST(PollLog, ClearedAfter201Lines) {
  Rig rig;
  for (int i = 0; i < 201; ++i) rig.PollOnce({0, "1"});
  EXPECT_EQ(201u, rig.lines.size());
  EXPECT_EQ(0, rig.clears);
  rig.PollOnce({-99, ""});
  EXPECT_EQ(1, rig.clears);
  ASSERT_EQ(1u, rig.lines.size());
  EXPECT_NE(std::string::npos, rig.lines[0].find("-99"));
  EXPECT_EQ(1, rig.thread.LineCount);
}

TEST(KeyEvents, ShiftRulesAndOrder) {
  auto D = [](std::uint16_t vk) { return KeyEvent{vk, false}; };
  auto U = [](std::uint16_t vk) { return KeyEvent{vk, true}; };
  const KeyEvent ED = D(13), EU = U(13), SD = D(16), SU = U(16);
  struct {
    std::string number;
    std::vector<KeyEvent> events;
  } cases[] = {
      {"12ab", {D('1'), U('1'), D('2'), U('2'), D('A'), U('A'), D('B'), U('B'), ED, EU}},
      {"12AB", {D('1'), U('1'), D('2'), U('2'), SD, D('A'), SU, U('A'), SD, D('B'), SU, U('B'), ED, EU}},
      {"09azAZ", {D('0'), U('0'), D('9'), U('9'), D('A'), U('A'), D('Z'), U('Z'), SD, D('A'), SU, U('A'),
                  SD, D('Z'), SU, U('Z'), ED, EU}},
      // A blank is Shift and the key of its code, as any character but a digit or a small letter.
      {"1 a", {D('1'), U('1'), SD, D(' '), SU, U(' '), D('A'), U('A'), ED, EU}},
      {" 7 ", {SD, D(' '), SU, U(' '), D('7'), U('7'), SD, D(' '), SU, U(' '), ED, EU}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.events, KeyEventsFor(c.number));
    RecordingKeySink sink;
    TypeOutcome r = TypeCardNumber(sink, c.number);
    EXPECT_EQ(c.events, sink.events);
    EXPECT_EQ(r.asked, c.events.size());
    EXPECT_EQ(r.sent, c.events.size());
    // One batch per character, then Enter alone after the 10 ms pause.
    ASSERT_EQ(c.number.size() + 1, sink.batches.size());
    EXPECT_EQ(2u, sink.batches.back());
    EXPECT_EQ((std::vector<int>{10}), sink.pauses);
  }
}

// A card text is typed only when it is digits, letters and blanks: any other character's
// code is the virtual key of something else. Such a text types nothing, and its one log line
// says so with the number escaped.
TEST(KeyEvents, CardTextsWithOtherCharactersAreNotTyped) {
  const std::string kRefused =  // （卡号中有数字、字母和空格以外的字符，没有输入）
      "\xa3\xa8\xbf\xa8\xba\xc5\xd6\xd0\xd3\xd0\xca\xfd\xd7\xd6\xa1\xa2\xd7\xd6\xc4\xb8\xba\xcd"
      "\xbf\xd5\xb8\xf1\xd2\xd4\xcd\xe2\xb5\xc4\xd7\xd6\xb7\xfb\xa3\xac\xc3\xbb\xd3\xd0\xca\xe4\xc8\xeb"
      "\xa3\xa9";
  struct {
    const char *why;
    std::string number;
    std::string shown;
  } cases[] = {
      {"'[' is the Windows key", "[cmd", "\\x5Bcmd"},
      {"'-' with Shift is Insert (paste)", "12-34", "12\\x2D34"},
      {"'.' with Shift is Delete (cut)", "3.14", "3\\x2E14"},
      {"a control byte", "12\x1b[2J", "12\\x1B\\x5B2J"},
      {"a line break", "12\r\n34", "12\\x0D\\x0A34"},
      {"a tab", "12\t34", "12\\x0934"},
      {"a blank beside another character", "12 -", "12 \\x2D"},
      {"a GB2312 character", "7\xb6\xc1", "7\\xB6\\xC1"},
      {"a backslash", "a\\x41", "a\\x5Cx41"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(IsTypableNumber(c.number));
    EXPECT_TRUE(KeyEventsFor(c.number).empty());
    RecordingKeySink sink;
    TypeOutcome r = TypeCardNumber(sink, c.number);
    EXPECT_EQ(0u, r.asked);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(sink.pauses.empty());

    Rig rig;
    EXPECT_EQ("B2", rig.PollOnce({0, c.number}));  // read and beeped, but not typed
    ASSERT_EQ(1u, rig.lines.size());
    EXPECT_EQ("2003-02-19 14:41:05 : 0" + kOk + kCardNo + c.shown + kRefused, rig.lines[0]);
    EXPECT_EQ("", rig.PollOnce({0, c.number}));  // the same card again: logged, escaped, silent
    EXPECT_EQ("2003-02-19 14:41:05 : 0" + kOk + kCardNo + c.shown, rig.lines[1]);
    EXPECT_EQ("T77 B2", rig.PollOnce({0, "77"}));  // the next card is typed as ever
    EXPECT_EQ(3, rig.thread.LineCount);
  }
}

TEST(KeyEvents, RefusedKeystrokesAreLoggedNotPassedOver) {
  Rig rig;
  rig.keys.budget = 3;
  rig.PollOnce({0, "123"});
  ASSERT_EQ(2u, rig.lines.size());
  EXPECT_EQ(0u, rig.lines[0].find("2003-02-19 14:41:05 : 0"));
  EXPECT_EQ(0u, rig.lines[1].find("2003-02-19 14:41:05 : "));
  EXPECT_NE(std::string::npos, rig.lines[1].find(kLost8of3)) << rig.lines[1];
  EXPECT_EQ(2, rig.thread.LineCount);
  rig.PollOnce({0, "123"});  // the same card is not typed again
  EXPECT_EQ(3u, rig.lines.size());
}

// The real thread: every ShowResult runs on the pumping (main) thread while the poller waits.
TEST(PollThread, ShowResultRunsOnTheMainThreadThroughTheHandOff) {
  struct Reader : CardReader {
    std::mutex m;
    int reads = 0;
    int Read(int, std::string &no) override {
      std::lock_guard<std::mutex> h(m);
      no = (++reads % 3 == 0) ? "" : "55";
      return (reads % 3 == 0) ? -99 : 0;
    }
    void Beep(int, int) override {}
  } reader;
  struct Log : LogView {
    std::thread::id main = std::this_thread::get_id();
    std::vector<std::string> lines;
    bool offMain = false;
    void Clear() override {}
    void Append(const std::string &l) override {
      offMain |= std::this_thread::get_id() != main;
      lines.push_back(l);
    }
  } log;
  HandOff handOff;
  RecordingKeySink keys;
  TListThread t(PollSeams{&reader, &handOff, &keys, nullptr, nullptr});
  t.LogMemo = &log;
  t.PortNo = 1;
  t.PollInterval = 1;
  t.Running = true;
  t.Resume();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (log.lines.size() < 9 && std::chrono::steady_clock::now() < deadline) handOff.Pump(100);
  handOff.Close();
  t.Stop();
  ASSERT_GE(log.lines.size(), 9u);
  EXPECT_FALSE(log.offMain);
  // "55" typed at polls 1, 4, 7: after each no-card poll it is new again.
  std::string typed;
  for (const KeyEvent &e : keys.events)
    if (!e.up) typed += static_cast<char>(e.vk);
  EXPECT_EQ(0u, typed.find("55\r55\r55\r"));
}

// A poll limit is kept by the thread itself: poll N+1 never reads or beeps, however late the
// main thread gets round to stopping it.
TEST(PollThread, PollLimitEndsThePollingBeforeTheNextPoll) {
  struct Reader : CardReader {
    std::atomic<int> reads{0}, beeps{0};
    int Read(int, std::string &no) override {
      no.clear();
      ++reads;
      return -7;  // a failure: three beeps a poll
    }
    void Beep(int, int) override { ++beeps; }
  } reader;
  HandOff handOff;
  TListThread t(PollSeams{&reader, &handOff, nullptr, [](int) {}, nullptr});
  t.PollLimit = 4;
  t.PollInterval = 0;
  t.Running = true;
  t.Resume();
  int shown = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shown < 4 && std::chrono::steady_clock::now() < deadline)
    if (handOff.Pump(100)) ++shown;
  // A main thread that is slow to stop the poller: nothing more may be asked of it.
  EXPECT_FALSE(handOff.Pump(300));
  handOff.Close();
  t.Stop();
  EXPECT_EQ(4, shown);
  EXPECT_EQ(4, reader.reads.load());
  EXPECT_EQ(12, reader.beeps.load());
}
