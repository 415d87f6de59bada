#include "form_logic.h"

#include <cstdio>

#include "platform/platform.h"
#include "readcard.h"
#include "tolvix_text.h"

namespace tolvix {

namespace {
std::string Format(const char *fmt, const char *a, const char *b = "") {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}
}  // namespace

FormLogic::FormLogic(FormView &view, SettingsStore &store,
                     std::function<void(int, int)> startPolling)
    : view_(view), store_(store), startPolling_(std::move(startPolling)) {}

void FormLogic::FormCreate() {
  // The tray icon and its menu come first: whatever stops the start below, the operator
  // can still bring the window back and end the program after closing it.
  view_.SetUpTray();
  std::string interval, port;
  int ri = store_.Read(kIntervalName, interval);
  int rp = store_.Read(kPortName, port);
  if (ri == plat::kWrongType || rp == plat::kWrongType) {
    // Start-up stops here: no polling, no auto-hide.
    view_.ErrorBox(Format(tolvix_not_text_format, ri == plat::kWrongType ? kIntervalName : kPortName));
    return;
  }
  // Written on a first start, so a site finds both values where it expects them.
  if (ri == plat::kNotFound) store_.Write(kIntervalName, kIntervalDefault);
  if (rp == plat::kNotFound) store_.Write(kPortName, kPortDefault);
  view_.SetIntervalText(interval.empty() ? kIntervalDefault : interval);
  view_.SetPortText(port.empty() ? kPortDefault : port);
  AutoHide = false;
  CanExit = false;
  if (!StartThread()) return;
  AutoHide = true;
}

bool FormLogic::ReadNumber(const char *name, const std::string &text, int &out) {
  if (ParseWholeNumber(text, out)) return true;
  view_.ErrorBox(Format(tolvix_not_whole_number_format, name, text.c_str()));
  return false;
}

bool FormLogic::StartThread() {
  int port = 0, interval = 0;
  const char *badKey = nullptr;
  if (!ReadNumber(kPortName, view_.PortText(), port)) return false;
  if (!LoadCardKeys(store_, badKey)) {
    view_.ErrorBox(Format(tolvix_bad_card_key_format, badKey));
    return false;
  }
  if (!ReadNumber(kIntervalName, view_.IntervalText(), interval)) return false;
  startPolling_(port, interval);
  Polling = true;
  return true;
}

void FormLogic::Timer1Timer() {
  if (AutoHide) view_.HideMainWindow();
}

void FormLogic::ShowWindow1Click() {
  AutoHide = false;
  view_.ShowMainWindow();
}

void FormLogic::Exit1Click() {
  CanExit = true;
  view_.CloseWindow();
}

bool FormLogic::FormClose() {
  if (CanExit) return true;
  HideWindow1Click();
  return false;
}

void FormLogic::BitBtn1Click() {
  std::string before;
  int had = store_.Read(kIntervalName, before);
  if (store_.Write(kIntervalName, view_.IntervalText()) != plat::kOk) {
    view_.ErrorBox(tolvix_save_failed);
    return;
  }
  if (store_.Write(kPortName, view_.PortText()) != plat::kOk) {
    // Both or neither: the first value goes back (a missing one as empty text, which reads
    // the same). Where that fails too, the box says what the registry now holds.
    bool restored = (had == plat::kOk || had == plat::kNotFound) &&
                    store_.Write(kIntervalName, before) == plat::kOk;
    view_.ErrorBox(restored ? std::string(tolvix_save_failed)
                            : Format(tolvix_save_partly_format, kIntervalName, kPortName));
    return;
  }
  if (view_.ConfirmBox(tolvix_save_confirm, tolvix_save_caption)) Exit1Click();
}

void FormLogic::button_testClick() {
  int port = 0;
  if (!ReadNumber(kPortName, view_.PortText(), port)) return;
  std::string t1, t2, t3, t4;
  int value = -1;
  int code = ReadCardInfo(port, t1, t2, t3, t4, value);
  view_.AppendLog(TestReadLine(code, t1, t2, t3, t4, value));
}

std::string TestReadLine(int code, const std::string &t1, const std::string &t2,
                         const std::string &t3, const std::string &t4, int value) {
  return "nRet:" + std::to_string(code) + ";sCardNo:" + t1 + "," + t2 + "," + t3 + "," + t4 +
         "," + std::to_string(value);
}

}  // namespace tolvix
