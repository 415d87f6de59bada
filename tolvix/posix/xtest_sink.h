// Key events for an X display through the X Test extension, and a printing sink for --dry-run.
#ifndef TOLVIX_XTEST_SINK_H
#define TOLVIX_XTEST_SINK_H

#include <cstdio>

#include "keyevents.h"

namespace tolvix {

// The X keysym a Windows virtual key stands for (letters as their lower-case keysym, Shift
// being its own event); 0 when it has none.
unsigned long KeysymForVk(unsigned vk);

class XTestSink : public KeySink {
 public:
  XTestSink();  // opens $DISPLAY; without one (or without the extension) nothing is sent
  ~XTestSink() override;
  bool Ready() const { return display_ != nullptr; }
  unsigned Send(const KeyEvent *events, unsigned count) override;
  void Pause(int ms) override;

 private:
  void *display_ = nullptr;
};

class PrintingSink : public KeySink {  // "key <vk> down|up" and "pause <ms>" lines
 public:
  explicit PrintingSink(std::FILE *out) : out_(out) {}
  unsigned Send(const KeyEvent *events, unsigned count) override;
  void Pause(int ms) override;

 private:
  std::FILE *out_;
};

}  // namespace tolvix

#endif
