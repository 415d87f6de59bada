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

// The events of one character (2 or 4): Shift down, key down, Shift up, key up. Shift is
// used for every character that is neither a digit nor a lower-case letter; the key is the
// virtual key whose code is the character's upper-case code. Returns the count.
int CharKeyEvents(char c, KeyEvent (&out)[4]);

// Every event of a number in order, Enter down and up last (the pause before Enter is not an event).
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
// 10 ms pause, then Enter down and up in one batch.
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
