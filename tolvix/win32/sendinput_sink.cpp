/*
 * Passes key events to SendInput in groups of up to eight and counts how many the system accepted.
 */
#include "win32/sendinput_sink.h"

#include <windows.h>

namespace tolvix {

unsigned SendInputSink::Send(const KeyEvent *events, unsigned count) {
  INPUT in[8] = {};
  unsigned sent = 0;
  while (sent < count) {
    unsigned n = count - sent < 8 ? count - sent : 8;
    for (unsigned i = 0; i < n; ++i) {
      in[i] = INPUT{};
      in[i].type = INPUT_KEYBOARD;
      in[i].ki.wVk = events[sent + i].vk;
      in[i].ki.wScan = 0;
      in[i].ki.dwFlags = events[sent + i].up ? KEYEVENTF_KEYUP : 0;
      in[i].ki.time = 0;
      in[i].ki.dwExtraInfo = 0;
    }
    // Twenty events go as calls of 8, 8 and 4.
    UINT took = SendInput(n, in, sizeof(INPUT));
    sent += took;
    if (took < n) break;  // blocked: the rest would be refused as well
  }
  return sent;
}

// A negative wait becomes 0, because the cast would turn -1 into INFINITE.
void SendInputSink::Pause(int ms) { Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms)); }

}  // namespace tolvix
