// Helper of the end-to-end test under Wine: prepares the registry, plays the operator's
// window with a focused edit box, and drives or inspects the running Tolvix window.
//   reg-clear | reg-get <name> | reg-set <name> <value>
//   type-target <outfile> <seconds>    edit box; writes its text when Enter arrives (exit 0)
//   window <show|exit|visible|wait-hidden> [seconds]
//   dismiss-box <seconds>              closes Tolvix's message box, printing its text (UTF-8)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tolvix/win32/window_ids.h"

namespace {

const wchar_t kKey[] = L"software\\Tolvix";

std::string Utf8(const std::wstring &w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  s.resize(std::strlen(s.c_str()));
  return s;
}

HWND g_edit = nullptr;

LRESULT CALLBACK TargetProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(h, m, w, l);
}

int TypeTarget(const char *outFile, int seconds) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = TargetProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"TolvixE2ETarget";
  RegisterClassW(&wc);
  HWND top = CreateWindowW(L"TolvixE2ETarget", L"card number target", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           20, 20, 320, 100, nullptr, nullptr, wc.hInstance, nullptr);
  g_edit = CreateWindowW(L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 280, 24,
                         top, nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(top);
  SetFocus(g_edit);
  std::string ready = std::string(outFile) + ".ready";
  if (FILE *f = std::fopen(ready.c_str(), "w")) std::fclose(f);
  SetTimer(top, 1, 300, nullptr);
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  MSG msg;
  int rc = 1;
  while (GetTickCount() < end && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == top && GetFocus() != g_edit) {
      // As an operator would click back into the field after another window had the focus.
      SetForegroundWindow(top);
      SetFocus(g_edit);
    }
    if (msg.message == WM_KEYDOWN && msg.hwnd == g_edit && msg.wParam == VK_RETURN) {
      rc = 0;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  wchar_t text[256] = {};
  GetWindowTextW(g_edit, text, 256);
  if (FILE *f = std::fopen(outFile, "w")) {
    std::fputs(Utf8(text).c_str(), f);
    std::fclose(f);
  }
  return rc;
}

HWND FindForm() { return FindWindowW(kFormClassName, nullptr); }

BOOL CALLBACK FindBox(HWND h, LPARAM out) {
  wchar_t cls[32] = {};
  GetClassNameW(h, cls, 32);
  HWND form = FindForm();
  DWORD pidBox = 0, pidForm = 0;
  GetWindowThreadProcessId(h, &pidBox);
  if (form) GetWindowThreadProcessId(form, &pidForm);
  if (std::wcscmp(cls, L"#32770") == 0 && IsWindowVisible(h) && (!form || pidBox == pidForm)) {
    *reinterpret_cast<HWND *>(out) = h;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::string cmd = argv[1];
  if (cmd == "reg-clear") {
    LSTATUS rc = RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? 0 : 1;
  }
  if (cmd == "reg-get" && argc == 3) {
    char buf[256] = {};
    DWORD size = sizeof buf;
    if (RegGetValueA(HKEY_CURRENT_USER, "software\\Tolvix", argv[2], RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
      return 1;
    std::printf("%s\n", buf);
    return 0;
  }
  if (cmd == "reg-set" && argc == 4) {
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "software\\Tolvix", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return 1;
    LSTATUS rc = RegSetValueExA(k, argv[2], 0, REG_SZ, reinterpret_cast<const BYTE *>(argv[3]),
                                static_cast<DWORD>(std::strlen(argv[3]) + 1));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? 0 : 1;
  }
  if (cmd == "type-target" && argc == 4) return TypeTarget(argv[2], std::atoi(argv[3]));
  int seconds = argc > 3 ? std::atoi(argv[3]) : 30;
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  if (cmd == "window" && argc >= 3) {
    std::string what = argv[2];
    HWND form = nullptr;
    while (!(form = FindForm()) && GetTickCount() < end) Sleep(200);
    if (!form) return 1;
    if (what == "show") return PostMessageW(form, WM_COMMAND, kIdShowWindow1, 0) ? 0 : 1;
    if (what == "exit") return PostMessageW(form, WM_COMMAND, kIdExit1, 0) ? 0 : 1;
    if (what == "visible") return IsWindowVisible(form) ? 0 : 1;
    if (what == "wait-hidden") {
      while (IsWindowVisible(form) && GetTickCount() < end) Sleep(100);
      return IsWindowVisible(form) ? 1 : 0;
    }
    return 2;
  }
  if (cmd == "dismiss-box") {
    HWND box = nullptr;
    while (GetTickCount() < end) {
      EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
      if (box) break;
      Sleep(200);
    }
    if (!box) return 1;
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);  // a message box's text control
    std::printf("%s\n", Utf8(text).c_str());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
  }
  return 2;
}
