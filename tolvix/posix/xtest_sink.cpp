/*
 * Delivers key events either to an X display or as printed lines. For X, each virtual key becomes
 * a keysym, then the keycode that this display's keyboard mapping gives it. Built without
 * TOLVIX_HAVE_XTEST, the X sink takes no events, while the printing sink accepts every batch in
 * full.
 */
#include "posix/xtest_sink.h"

#include <chrono>
#include <thread>

#if defined(TOLVIX_HAVE_XTEST)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace tolvix {

unsigned long KeysymForVk(unsigned vk) {
  // Digits and letters are contiguous in both tables, so an offset is enough: 'C' (67) gives 0x61
  // + 2 = 0x63, the keysym of 'c'.
  if (vk >= '0' && vk <= '9') return 0x30 + (vk - '0');           // XK_0..XK_9
  if (vk >= 'A' && vk <= 'Z') return 0x61 + (vk - 'A');           // XK_a..XK_z
  if (vk >= 0x60 && vk <= 0x69) return 0xffb0 + (vk - 0x60);      // numeric pad 0..9
  if (vk >= 0x70 && vk <= 0x7b) return 0xffbe + (vk - 0x70);      // F1..F12
  switch (vk) {
    case 8: return 0xff08;     // BackSpace
    case 9: return 0xff09;     // Tab
    case 13: return 0xff0d;    // Return
    case 16: return 0xffe1;    // Shift_L
    case 27: return 0xff1b;    // Escape
    case 32: return 0x20;      // space
    case 0x21: return 0xff55;  // Prior
    case 0x22: return 0xff56;  // Next
    case 0x23: return 0xff57;  // End
    case 0x24: return 0xff50;  // Home
    case 0x25: return 0xff51;  // Left
    case 0x26: return 0xff52;  // Up
    case 0x27: return 0xff53;  // Right
    case 0x28: return 0xff54;  // Down
    case 0x2d: return 0xff63;  // Insert
    case 0x2e: return 0xffff;  // Delete
    case 0x6a: return 0xffaa;  // KP_Multiply
    case 0x6b: return 0xffab;  // KP_Add
    case 0x6d: return 0xffad;  // KP_Subtract
    case 0x6e: return 0xffae;  // KP_Decimal
    case 0x6f: return 0xffaf;  // KP_Divide
    // Keysyms of printable ASCII characters equal their character codes, so plain literals serve
    // here.
    case 0xba: return ';';
    case 0xbb: return '=';
    case 0xbc: return ',';
    case 0xbd: return '-';
    case 0xbe: return '.';
    case 0xbf: return '/';
    case 0xc0: return '`';
    case 0xdb: return '[';
    case 0xdc: return '\\';
    case 0xdd: return ']';
    case 0xde: return '\'';
    default: return 0;
  }
}

#if defined(TOLVIX_HAVE_XTEST)
XTestSink::XTestSink() {
  Display *d = XOpenDisplay(nullptr);
  int ev, err, major, minor;
  // Without the extension the connection is closed at once and display_ stays null, the one state
  // that Ready, Send and the destructor test.
  if (d && !XTestQueryExtension(d, &ev, &err, &major, &minor)) {
    XCloseDisplay(d);
    d = nullptr;
  }
  display_ = d;
}

XTestSink::~XTestSink() {
  if (display_) XCloseDisplay(static_cast<Display *>(display_));
}

unsigned XTestSink::Send(const KeyEvent *events, unsigned count) {
  if (!display_) return 0;
  Display *d = static_cast<Display *>(display_);
  unsigned sent = 0;
  // Keycodes pressed but not yet released within this call; nothing carries over to the next
  // batch.
  KeyCode held[8];
  unsigned nheld = 0;
  for (; sent < count; ++sent) {
    KeyCode code = XKeysymToKeycode(d, static_cast<KeySym>(KeysymForVk(events[sent].vk)));
    if (code == 0) break;  // this display has no such key
    if (!XTestFakeKeyEvent(d, code, events[sent].up ? False : True, CurrentTime)) break;
    if (!events[sent].up && nheld < 8) held[nheld++] = code;
    // A release fills its slot with the last entry: after Shift down, A down, Shift up, only A is
    // left in held.
    if (events[sent].up)
      for (unsigned i = 0; i < nheld; ++i)
        if (held[i] == code) held[i] = held[--nheld];
  }
  // A batch cut short must not leave Shift (or anything) held down.
  for (unsigned i = 0; i < nheld && sent < count; ++i) XTestFakeKeyEvent(d, held[i], False, CurrentTime);
  // Xlib buffers requests; unflushed, the keys could sit there through the pause that is meant to
  // separate them from Enter.
  XFlush(d);
  // Leaves out the extra releases above, so a short count tells the caller exactly how many of its
  // own events went through.
  return sent;
}
#else
// display_ keeps its null initialiser here, so Ready is false.
XTestSink::XTestSink() {}
XTestSink::~XTestSink() {}
unsigned XTestSink::Send(const KeyEvent *, unsigned) { return 0; }
#endif

void XTestSink::Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

unsigned PrintingSink::Send(const KeyEvent *events, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    std::fprintf(out_, "key %u %s\n", static_cast<unsigned>(events[i].vk), events[i].up ? "up" : "down");
  // Flushed per batch so that the key lines show before the pause that follows, even when the
  // output is a pipe.
  std::fflush(out_);
  return count;
}

// Waits for real as well as printing, so a dry run keeps the timing of real typing.
void PrintingSink::Pause(int ms) {
  std::fprintf(out_, "pause %d\n", ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tolvix
