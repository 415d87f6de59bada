// Key events into the system's input queue, so they reach the focused window.
#ifndef TOLVIX_SENDINPUT_SINK_H
#define TOLVIX_SENDINPUT_SINK_H

#include "keyevents.h"

namespace tolvix {

class SendInputSink : public KeySink {
 public:
  // One SendInput call per batch, so no other input falls between a character's events.
  unsigned Send(const KeyEvent *events, unsigned count) override;
  void Pause(int ms) override;
};

}  // namespace tolvix

#endif
