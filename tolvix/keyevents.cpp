/*
 * Turns a card number into key events and passes them to a KeySink. The whole number is checked
 * before its first event goes out, so a bad character near the end cannot leave half a number
 * typed. KeyEventsFor and TypeCardNumber both build on CharKeyEvents; the first returns one list,
 * the second sends batch by batch.
 */
#include "keyevents.h"

#include "platform/escape.h"

namespace tolvix {

bool IsTypableChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
}

bool IsBlankNumber(const std::string &number) {
  return number.find_first_not_of(' ') == std::string::npos;
}

bool IsTypableNumber(const std::string &number) {
  for (char c : number)
    if (!IsTypableChar(c)) return false;
  return !IsBlankNumber(number);
}

// Kept: what would be typed; every other byte shows why the number was not.
std::string EscapedCardNumber(const std::string &number) {
  std::string out;
  char shown[4];
  for (char c : number)
    out.append(shown, cc_escape_byte(IsTypableChar(c), static_cast<unsigned char>(c), shown));
  return out;
}

int CharKeyEvents(char c, KeyEvent (&out)[4]) {
  if (!IsTypableChar(c)) return 0;
  unsigned char uc = static_cast<unsigned char>(c);
  // 'a' (97) becomes 65 and differs from uc, so no Shift; 'A' stays 65 and gets Shift. Digits stay
  // unchanged too, hence the separate digit test.
  unsigned char u = (uc >= 'a' && uc <= 'z') ? static_cast<unsigned char>(uc - 'a' + 'A') : uc;
  bool digit = u >= '0' && u <= '9';
  bool shift = !digit && u == uc;  // a capital letter or the blank
  int n = 0;
  if (shift) out[n++] = {kVkShift, false};
  out[n++] = {u, false};
  if (shift) out[n++] = {kVkShift, true};
  out[n++] = {u, true};
  return n;
}

std::vector<KeyEvent> KeyEventsFor(const std::string &number) {
  std::vector<KeyEvent> all;
  if (!IsTypableNumber(number)) return all;
  KeyEvent ev[4];
  for (char c : number) {
    int n = CharKeyEvents(c, ev);
    all.insert(all.end(), ev, ev + n);
  }
  all.push_back({kVkReturn, false});
  all.push_back({kVkReturn, true});
  return all;
}

TypeOutcome TypeCardNumber(KeySink &sink, const std::string &number) {
  TypeOutcome r;
  if (!IsTypableNumber(number)) return r;
  KeyEvent ev[4];
  for (char c : number) {
    unsigned n = static_cast<unsigned>(CharKeyEvents(c, ev));
    // Counts the full batch even when the sink takes fewer, so sent < asked reveals a loss. "A1"
    // asks for 4 + 2 + 2 = 8.
    r.asked += n;
    r.sent += sink.Send(ev, n);
  }
  sink.Pause(10);
  const KeyEvent enter[2] = {{kVkReturn, false}, {kVkReturn, true}};
  r.asked += 2;
  r.sent += sink.Send(enter, 2);
  return r;
}

unsigned RecordingKeySink::Send(const KeyEvent *ev, unsigned count) {
  batches.push_back(count);
  unsigned taken = 0;
  // A budget of -1 never reaches 0. With 3 left, a batch of 4 returns 3 and later ones return 0.
  for (; taken < count && budget != 0; ++taken) {
    events.push_back(ev[taken]);
    if (budget > 0) --budget;
  }
  return taken;
}

}  // namespace tolvix
