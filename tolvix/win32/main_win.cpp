// Tolvix.exe: the reader window, its tray icon and menu, around the polling core.
// Plain Win32 with the wide API; every text is GB2312 and shown through code page 936,
// so it reads right whatever the machine's own code page is.
#include <windows.h>
#include <shellapi.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "form_logic.h"
#include "poller.h"
#include "readcard.h"
#include "settings.h"
#include "tolvix_text.h"
#include "win32/sendinput_sink.h"
#include "win32/window_ids.h"

namespace tolvix {
namespace {

constexpr UINT WM_TRAY = WM_APP + 1;
constexpr UINT WM_RUN_ON_MAIN = WM_APP + 2;
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT_PTR kIconTimer = 2;
constexpr int kIcons = 16;

std::wstring Wide(const std::string &gb) {
  if (gb.empty()) return std::wstring();
  int n = MultiByteToWideChar(936, 0, gb.data(), static_cast<int>(gb.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(936, 0, gb.data(), static_cast<int>(gb.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring &w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The tray animation: a ring of 16 segments with one bright segment going round.
HICON DrawIcon(int frame) {
  BITMAPV5HEADER bh = {};
  bh.bV5Size = sizeof bh;
  bh.bV5Width = 16;
  bh.bV5Height = -16;
  bh.bV5Planes = 1;
  bh.bV5BitCount = 32;
  bh.bV5Compression = BI_BITFIELDS;
  bh.bV5RedMask = 0x00FF0000;
  bh.bV5GreenMask = 0x0000FF00;
  bh.bV5BlueMask = 0x000000FF;
  bh.bV5AlphaMask = 0xFF000000;
  void *bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO *>(&bh), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!color) return nullptr;
  auto *px = static_cast<DWORD *>(bits);
  const double kPi = 3.14159265358979323846;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      double dx = x - 7.5, dy = y - 7.5, r = std::sqrt(dx * dx + dy * dy);
      DWORD c = 0;
      if (r <= 7.5 && r >= 3.5) {
        double a = std::atan2(dy, dx) + kPi;  // 0 .. 2 pi
        int seg = static_cast<int>(a / (2 * kPi) * kIcons) % kIcons;
        int dist = (seg - frame + kIcons) % kIcons;
        c = dist == 0 ? 0xFFFFC000 : dist == 1 || dist == kIcons - 1 ? 0xFF2080E0 : 0xFF103070;
      } else if (r < 3.5) {
        c = 0xFFE0E0E0;  // the card in the middle
      }
      px[y * 16 + x] = c;
    }
  }
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  ICONINFO ii = {};
  ii.fIcon = TRUE;
  ii.hbmMask = mask;
  ii.hbmColor = color;
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

class MainForm;
MainForm *g_form = nullptr;

// The window's log, written only on the main thread.
class MemoLog : public LogView {
 public:
  HWND memo = nullptr;
  void Clear() override { SetWindowTextW(memo, L""); }
  void Append(const std::string &line) override {
    int len = GetWindowTextLengthW(memo);
    std::wstring w = (len > 0 ? L"\r\n" : L"") + Wide(line);
    SendMessageW(memo, EM_SETSEL, len, len);
    SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(w.c_str()));
  }
};

// The poller's synchronous call: SendMessage runs the function in the window's thread and
// returns when it has finished.
class WindowCall : public MainThreadCall {
 public:
  HWND hwnd = nullptr;
  void Run(const std::function<void()> &fn) override {
    SendMessageW(hwnd, WM_RUN_ON_MAIN, 0, reinterpret_cast<LPARAM>(&fn));
  }
};

class MainForm : public FormView {
 public:
  HWND hwnd = nullptr, edit1 = nullptr, edit2 = nullptr, memo = nullptr;
  HFONT font = nullptr;
  HMENU popup = nullptr;
  HICON icons[kIcons] = {};
  int iconIndex = 0;
  bool trayAdded = false;
  UINT taskbarCreated = 0;
  UserSettings store;
  MemoLog log;
  WindowCall call;
  LibraryReader reader;
  SendInputSink keys;
  FormLogic logic{*this, store, [this](int port, int interval) { StartPolling(port, interval); }};

  void StartPolling(int port, int interval) {
    // Lives until the process ends, as the polling thread does.
    auto *t = new TListThread(PollSeams{&reader, &call, &keys, nullptr, nullptr});
    t->PortNo = port;
    t->LogMemo = &log;
    t->Running = true;
    t->PollInterval = interval;
    t->Resume();
  }

  static std::wstring Text(HWND h) {
    int n = GetWindowTextLengthW(h);
    std::wstring w(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(h, w.data(), n + 1);
    w.resize(static_cast<size_t>(n));
    return w;
  }
  std::string IntervalText() override { return Narrow(Text(edit2)); }
  void SetIntervalText(const std::string &t) override { SetWindowTextW(edit2, Wide(t).c_str()); }
  std::string PortText() override { return Narrow(Text(edit1)); }
  void SetPortText(const std::string &t) override { SetWindowTextW(edit1, Wide(t).c_str()); }

  void Tray(DWORD op) {
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd;
    nid.uID = 1;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_TRAY;
    nid.hIcon = icons[iconIndex];
    lstrcpynW(nid.szTip, Wide(tolvix_tray_hint).c_str(), ARRAYSIZE(nid.szTip));
    if (Shell_NotifyIconW(op, &nid) && op == NIM_ADD) trayAdded = true;
  }
  void SetUpTray() override {
    iconIndex = 0;
    Tray(trayAdded ? NIM_MODIFY : NIM_ADD);
    SetTimer(hwnd, kIconTimer, 400, nullptr);
    Tray(NIM_MODIFY);  // refresh
  }
  void ShowMainWindow() override {
    ShowWindow(hwnd, SW_SHOW);
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
  }
  void HideMainWindow() override {
    if (IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_HIDE);  // a hidden window has no taskbar entry
  }
  void FocusLog() override { SetFocus(memo); }
  void CloseWindow() override { PostMessageW(hwnd, WM_CLOSE, 0, 0); }
  void ErrorBox(const std::string &text) override {
    MessageBoxW(hwnd, Wide(text).c_str(), Wide(tolvix_error_caption).c_str(), MB_OK | MB_ICONERROR);
  }
  bool ConfirmBox(const std::string &text, const std::string &caption) override {
    return MessageBoxW(hwnd, Wide(text).c_str(), Wide(caption).c_str(),
                       MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDOK;
  }
  void AppendLog(const std::string &line) override { log.Append(line); }

  // "读取等待      毫秒": the interval box sits in the run of spaces. The words go on either
  // side of the box whatever the font's widths: a fallback font with narrower spaces than
  // 宋体 would otherwise slide "毫秒" under the box.
  void DrawIntervalLabel(const DRAWITEMSTRUCT &di) {
    std::wstring text = Wide(tolvix_label_interval);
    size_t firstEnd = text.find(L' '), secondAt = text.find_last_of(L' ') + 1;
    HDC dc = di.hDC;
    FillRect(dc, &di.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    if (firstEnd == std::wstring::npos) {
      TextOutW(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
    } else {
      SIZE lead = {};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(secondAt), &lead);
      RECT box;
      GetWindowRect(edit2, &box);
      MapWindowPoints(nullptr, di.hwndItem, reinterpret_cast<POINT *>(&box), 2);
      int x = lead.cx > box.right + 1 ? lead.cx : box.right + 1;
      TextOutW(dc, 0, 0, text.c_str(), static_cast<int>(firstEnd));
      TextOutW(dc, x, 0, text.c_str() + secondAt, static_cast<int>(text.size() - secondAt));
    }
    SelectObject(dc, old);
  }

  HWND Control(const wchar_t *cls, const std::string &text, DWORD style, int x, int y, int w,
               int h, int id, DWORD exStyle = 0) {
    HWND c = CreateWindowExW(exStyle, cls, Wide(text).c_str(), WS_CHILD | WS_CLIPSIBLINGS | style, x, y, w, h, hwnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return c;
  }

  // Positions as the form lays them out; a group box's children are placed relative to it.
  void CreateControls() {
    font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Wide(tolvix_font_name).c_str());
    // Created in tab order: button_test, GroupBox1 (Edit2, Edit1, BitBtn1), GroupBox2 (Memo1).
    Control(L"BUTTON", tolvix_button_test, WS_TABSTOP | BS_PUSHBUTTON, 466, 409, 105, 25, kIdButtonTest);
    const int g1x = 8, g1y = 14;
    Control(L"BUTTON", tolvix_group_settings, WS_VISIBLE | BS_GROUPBOX, g1x, g1y, 569, 49, kIdGroupBox1);
    Control(L"STATIC", tolvix_label_interval, WS_VISIBLE | SS_OWNERDRAW, g1x + 12, g1y + 21, 108, 12, kIdLabel2);
    edit2 = Control(L"EDIT", kIntervalDefault, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, g1x + 60, g1y + 16, 35, 20,
                    kIdEdit2, WS_EX_CLIENTEDGE);
    Control(L"STATIC", tolvix_label_port, WS_VISIBLE, g1x + 162, g1y + 21, 24, 12, kIdLabel1);
    edit1 = Control(L"EDIT", kPortDefault, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, g1x + 189, g1y + 16, 33, 20,
                    kIdEdit1, WS_EX_CLIENTEDGE);
    Control(L"BUTTON", tolvix_button_save, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, g1x + 481, g1y + 14, 80, 25,
            kIdBitBtn1);
    const int g2x = 8, g2y = 75;
    Control(L"BUTTON", tolvix_group_log, WS_VISIBLE | BS_GROUPBOX, g2x, g2y, 570, 438, kIdGroupBox2);
    memo = Control(L"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                   g2x + 2, g2y + 14, 566, 422, kIdMemo1, WS_EX_CLIENTEDGE);
    // Margins of a pixel: the boxes are narrow, and a CJK font's own margins would cut
    // "1000" short.
    for (HWND e : {edit1, edit2})
      SendMessageW(e, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 1));
    SendMessageW(memo, EM_SETLIMITTEXT, 0, 0);  // the log may outgrow the 32K default
    log.memo = memo;
    // Labels and group boxes go beneath the other controls, as painted-on controls would:
    // the interval box sits inside its label's text. Tab order among the rest is unchanged.
    for (int id : {kIdLabel2, kIdLabel1, kIdGroupBox1, kIdGroupBox2})
      SetWindowPos(GetDlgItem(hwnd, id), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, kIdShowWindow1, Wide(tolvix_menu_show).c_str());
    AppendMenuW(popup, MF_STRING, kIdHideWindow1, Wide(tolvix_menu_hide).c_str());
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, kIdExit1, Wide(tolvix_menu_exit).c_str());
    SetMenuDefaultItem(popup, kIdShowWindow1, FALSE);
    for (int i = 0; i < kIcons; ++i) icons[i] = DrawIcon(i);
  }

  void Command(int id) {
    switch (id) {
      case kIdShowWindow1: logic.ShowWindow1Click(); break;
      case kIdHideWindow1: logic.HideWindow1Click(); break;
      case kIdExit1: logic.Exit1Click(); break;
      case kIdBitBtn1: logic.BitBtn1Click(); break;
      case kIdButtonTest: logic.button_testClick(); break;
      default: break;
    }
  }

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_RUN_ON_MAIN:
        (*reinterpret_cast<const std::function<void()> *>(lp))();
        return 0;
      case WM_TIMER:
        if (wp == kTimer1) {
          logic.Timer1Timer();
        } else if (wp == kIconTimer) {
          iconIndex = (iconIndex + 1) % kIcons;
          Tray(NIM_MODIFY);
        }
        return 0;
      case WM_TRAY:
        if (lp == WM_RBUTTONUP) {
          POINT pt;
          GetCursorPos(&pt);
          SetForegroundWindow(hwnd);  // so the menu closes when the user clicks elsewhere
          TrackPopupMenu(popup, TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
          PostMessageW(hwnd, WM_NULL, 0, 0);
        } else if (lp == WM_LBUTTONDBLCLK) {
          Command(GetMenuDefaultItem(popup, FALSE, 0));
        }
        return 0;
      case WM_COMMAND:
        Command(LOWORD(wp));
        return 0;
      case WM_SHOWWINDOW:
        if (wp) logic.FormShow();
        break;
      case WM_DRAWITEM:
        if (wp == kIdLabel2) {
          DrawIntervalLabel(*reinterpret_cast<const DRAWITEMSTRUCT *>(lp));
          return TRUE;
        }
        break;
      case WM_CTLCOLORSTATIC:
        SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      case WM_CLOSE:
        if (logic.FormClose()) DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        KillTimer(hwnd, kTimer1);
        KillTimer(hwnd, kIconTimer);
        if (trayAdded) Tray(NIM_DELETE);
        PostQuitMessage(0);
        return 0;
      default:
        if (taskbarCreated != 0 && msg == taskbarCreated) {  // the shell restarted
          trayAdded = false;
          Tray(NIM_ADD);
          return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
};

LRESULT CALLBACK WndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_form && g_form->hwnd == h) return g_form->Handle(msg, wp, lp);
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace
}  // namespace tolvix

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
  using namespace tolvix;
  // As the system would refuse to start a program whose import is missing.
  if (!ReaderLibraryLoaded()) {
    const plat::LibrarySearch &search = ReaderLibrarySearch();
    char text[3072];
    std::snprintf(text, sizeof text, tolvix_reader_missing_format,
                  search.file[0] != '\0' ? search.file : kReaderLibrary, search.looked);
    MessageBoxW(nullptr, Wide(text).c_str(), Wide(tolvix_error_caption).c_str(), MB_OK | MB_ICONERROR);
    return 1;
  }
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClassName;
  RegisterClassExW(&wc);

  // The window object lives as long as the process: the polling thread is never stopped,
  // and it reaches the reader, the log and the keyboard through this object.
  MainForm &form = *new MainForm;
  g_form = &form;
  const int w = 592, h = 559;
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  form.hwnd = CreateWindowExW(0, kFormClassName, Wide(tolvix_form_caption).c_str(),
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              x, y, w, h, nullptr, nullptr, inst, nullptr);
  if (!form.hwnd) return 1;
  form.call.hwnd = form.hwnd;
  form.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  form.CreateControls();
  SetTimer(form.hwnd, kTimer1, 100, nullptr);
  form.logic.FormCreate();
  ShowWindow(form.hwnd, SW_SHOW);
  UpdateWindow(form.hwnd);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(form.hwnd, &msg)) {  // Tab moves between the controls
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Ends here, with the polling thread, rather than through the C runtime's exit, whose
  // destructors of static objects would run while that thread still polls.
  ExitProcess(0);
}
