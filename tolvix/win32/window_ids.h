// Names and command ids of the reader window, shared with the end-to-end test's helper.
#ifndef TOLVIX_WINDOW_IDS_H
#define TOLVIX_WINDOW_IDS_H

#define kFormClassName L"Tmain_Form"

enum {
  kIdButtonTest = 100,
  kIdGroupBox1,
  kIdLabel2,
  kIdEdit2,
  kIdLabel1,
  kIdEdit1,
  kIdBitBtn1,
  kIdGroupBox2,
  kIdMemo1,
  kIdShowWindow1 = 200,
  kIdHideWindow1,
  kIdExit1,
};

#endif
