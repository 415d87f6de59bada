// Card numbers as keystrokes: which key events a number becomes, and where they go.
#ifndef TOLVIX_KEYEVENTS_H
#define TOLVIX_KEYEVENTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace tolvix {

constexpr std::uint16_t kVkReturn = 13;
constexpr std::uint16_t kVkShift = 16;

// One synthesised key event; every event carries scan code 0 and no extra information.
struct KeyEvent {
  std::uint16_t vk;
  bool up;
  bool operator==(const KeyEvent &o) const { return vk == o.vk && up == o.up; }
};

// Only digits, the letters A-Z and a-z, and the blank are typed. Any other character's code
// is the virtual key of something else (91 '[' is the Windows key, '-' with Shift pastes,
// '.' with Shift cuts), so a card text that holds one is not typed at all.
bool IsTypableChar(char c);
// Typable characters, and at least one that is not a blank: a text of blanks alone (or an
// empty one) would type nothing of a card but its Enter.
bool IsTypableNumber(const std::string &number);
// No card number at all: empty, or blanks alone.
bool IsBlankNumber(const std::string &number);

// The number as a log shows it: digits, letters and blanks as they are, every other byte as
// \xHH, so a card text can neither break the log line nor pass for another character.
std::string EscapedCardNumber(const std::string &number);

// The events of one typable character (2 or 4): Shift down, key down, Shift up, key up.
// Shift is used for capital letters and the blank (every character but a digit or a small
// letter); the key is the virtual key whose code is the character's upper-case code (32,
// the space bar, for the blank). Returns the count; 0 for a character that is not typable.
int CharKeyEvents(char c, KeyEvent (&out)[4]);

// Every event of a number in order, Enter down and up last (the pause before Enter is not an
// event); none at all for a number that is not typable.
std::vector<KeyEvent> KeyEventsFor(const std::string &number);

// Where key events go: the system's input queue, an X display, or a recording.
class KeySink {
 public:
  virtual ~KeySink() = default;
  // Sends the events as one batch; returns how many the system took.
  virtual unsigned Send(const KeyEvent *events, unsigned count) = 0;
  virtual void Pause(int ms) = 0;
};

struct TypeOutcome {
  unsigned asked = 0;
  unsigned sent = 0;
};

// Types a number and Enter: each character's events in one batch, back to back, then a
// 10 ms pause, then Enter down and up in one batch. A number that is not typable sends
// nothing and asks for nothing.
TypeOutcome TypeCardNumber(KeySink &sink, const std::string &number);

// Keeps what it is sent, for tests and the dry run; can refuse events past a budget, as a
// system does when the focused window is out of reach.
class RecordingKeySink : public KeySink {
 public:
  std::vector<KeyEvent> events;
  std::vector<unsigned> batches;   // size of each Send
  std::vector<int> pauses;
  long long budget = -1;           // events still accepted; -1 accepts all

  unsigned Send(const KeyEvent *ev, unsigned count) override;
  void Pause(int ms) override { pauses.push_back(ms); }
};

}  // namespace tolvix

#endif
