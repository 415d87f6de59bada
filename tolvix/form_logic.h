// What the reader window does, without the window: start-up, the tray commands, close to
// tray and saving the settings. The Win32 window and the console front end supply the view.
#ifndef TOLVIX_FORM_LOGIC_H
#define TOLVIX_FORM_LOGIC_H

#include <functional>
#include <string>

#include "settings.h"

namespace tolvix {

class FormView {
 public:
  virtual ~FormView() = default;
  virtual std::string IntervalText() = 0;  // the interval box
  virtual void SetIntervalText(const std::string &text) = 0;
  virtual std::string PortText() = 0;      // the port box
  virtual void SetPortText(const std::string &text) = 0;
  virtual void SetUpTray() = 0;            // hint, menu, icons cycling
  virtual void ShowMainWindow() = 0;       // visible, taskbar entry, foreground
  virtual void HideMainWindow() = 0;       // invisible, no taskbar entry
  virtual void FocusLog() = 0;
  virtual void CloseWindow() = 0;          // asks the window to close (FormClose decides)
  virtual void ErrorBox(const std::string &text) = 0;
  virtual bool ConfirmBox(const std::string &text, const std::string &caption) = 0;  // OK?
  virtual void AppendLog(const std::string &line) = 0;
};

class FormLogic {
 public:
  // startPolling creates and resumes the polling thread with the port and interval.
  FormLogic(FormView &view, SettingsStore &store,
            std::function<void(int port, int interval)> startPolling);

  bool AutoHide = false;
  bool CanExit = false;
  bool Polling = false;  // StartThread got as far as resuming the thread

  void FormCreate();
  void FormShow() { view_.FocusLog(); }
  void Timer1Timer();
  void ShowWindow1Click();
  void HideWindow1Click() { view_.HideMainWindow(); }
  void Exit1Click();
  bool FormClose();  // true: let the close proceed
  void BitBtn1Click();
  void button_testClick();
  bool StartThread();

 private:
  bool ReadNumber(const char *name, const std::string &text, int &out);
  FormView &view_;
  SettingsStore &store_;
  std::function<void(int, int)> startPolling_;
};

// The test read's log line: "nRet:<code>;sCardNo:<t1>,<t2>,<t3>,<t4>,<value>".
std::string TestReadLine(int code, const std::string &t1, const std::string &t2,
                         const std::string &t3, const std::string &t4, int value);

}  // namespace tolvix

#endif
