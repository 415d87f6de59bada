// Helper of the end-to-end test under Wine: prepares the prefix and the registry, plays the
// operator (mouse, keys, a focused edit box of another program) and checks what the running
// Tolvix shows, through Win32 calls from outside its process. The expected texts are
// written here again, as the operator would read them, not taken from Tolvix's sources.
//   setup                                desktops and fonts of the test prefix
//   fonts                                every font of captions, menus, boxes, tips and 宋体 draws Chinese
//   reg-clear | reg-get <name> | reg-set <name> <text> | reg-set-dword <name> <n>
//   type-target <outfile> <seconds>      edit box; writes its text when Enter arrives (exit 0)
//   window <show|exit|close|visible|wait-hidden|wait-visible|wait-gone> [seconds]
//   layout <shot.bmp>                    size, place, caption, controls, texts, tab order
//   tray <shot.bmp>                      icon, hint, and the opened menu against the expected one
//   tray-pick <show|hide|exit>           opens the tray menu and picks an item with the keys
//   tray-dblclick                        double-clicks the tray icon
//   tray-present                         the shell holds Tolvix's tray icon
//   save-box <ok|cancel> <shot.bmp>      clicks the save button and checks the confirmation
//   error-box <shot.bmp>                 checks Tolvix's error box, prints its text, closes it
// Screenshots are 24-bit BMP files of the whole desktop.
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tolvix/win32/window_ids.h"

namespace {

const wchar_t kKey[] = L"software\\Tolvix";
const wchar_t kCjkFace[] = L"WenQuanYi Micro Hei";
const wchar_t kCjkFile[] = L"wqy-microhei.ttc";

// ---- small tools ----

std::string Utf8(const std::wstring &w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  s.resize(std::strlen(s.c_str()));
  return s;
}

std::wstring Text(HWND h) {
  wchar_t buf[1024] = {};
  // WM_GETTEXT crosses processes (GetWindowText of another process's control may not).
  SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, nullptr);
  return buf;
}

std::wstring ClassOf(HWND h) {
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  return cls;
}

DWORD PidOf(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

int g_failures = 0;
void Check(bool ok, const std::string &what, const std::string &got = "", const std::string &want = "") {
  if (ok) return;
  ++g_failures;
  if (got.empty() && want.empty()) std::printf("FAIL: %s\n", what.c_str());
  else std::printf("FAIL: %s: got '%s', want '%s'\n", what.c_str(), got.c_str(), want.c_str());
  std::fflush(stdout);
}
void Fail(const std::string &what) { Check(false, what); }

template <class F>
bool WaitFor(int ms, F done) {
  DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  while (!done()) {
    if (static_cast<int>(end - GetTickCount()) <= 0) return false;
    Sleep(100);
  }
  return true;
}

HWND FindForm() { return FindWindowW(kFormClassName, nullptr); }

struct Found {
  const wchar_t *cls;
  DWORD pid;
  HWND hwnd;
};
BOOL CALLBACK FindVisible(HWND h, LPARAM lp) {
  auto *f = reinterpret_cast<Found *>(lp);
  if (IsWindowVisible(h) && ClassOf(h) == f->cls && (f->pid == 0 || PidOf(h) == f->pid)) {
    f->hwnd = h;
    return FALSE;
  }
  return TRUE;
}
HWND VisibleTopLevel(const wchar_t *cls, DWORD pid) {
  Found f{cls, pid, nullptr};
  EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&f));
  return f.hwnd;
}

// ---- input ----

// Moved as the mouse moves it, so the system routes the clicks (a warp of the pointer
// may be refused to a process without a window).
void MoveMouse(int x, int y) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  in.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
  Sleep(50);
}

void Click(int x, int y, bool right = false, int times = 1) {
  MoveMouse(x, y);
  for (int i = 0; i < times; ++i) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
    Sleep(60);
  }
}

// As an operator does before using a window: a click on its title bar. (Under Wine the
// first click after a menu was closed with the keys can go astray; this one may.)
void Activate(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  Click((r.left + r.right) / 2, r.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2);
  if (!WaitFor(3000, [&] { return GetForegroundWindow() == w; })) Fail("the window did not become active");
}

void Key(WORD vk) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
  Sleep(150);
}

// ---- pictures ----

struct Picture {
  int w = 0, h = 0;
  std::vector<DWORD> px;  // 0x00RRGGBB, top row first
  DWORD At(int x, int y) const { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF; }
};

Picture Grab(HDC src, int x, int y, int w, int h) {
  Picture p;
  p.w = w;
  p.h = h;
  p.px.assign(static_cast<size_t>(w) * h, 0);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HDC mem = CreateCompatibleDC(src);
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, src, x, y, SRCCOPY);
  GdiFlush();
  std::memcpy(p.px.data(), bits, p.px.size() * sizeof(DWORD));
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  return p;
}

Picture GrabScreen(const RECT &r) {
  HDC screen = GetDC(nullptr);
  Picture p = Grab(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
  ReleaseDC(nullptr, screen);
  return p;
}

bool SaveBmp(const Picture &p, const char *path) {
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  int row = (p.w * 3 + 3) & ~3;
  BITMAPFILEHEADER fh = {};
  BITMAPINFOHEADER ih = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(row * p.h);
  ih.biSize = sizeof ih;
  ih.biWidth = p.w;
  ih.biHeight = p.h;  // bottom row first
  ih.biPlanes = 1;
  ih.biBitCount = 24;
  std::fwrite(&fh, sizeof fh, 1, f);
  std::fwrite(&ih, sizeof ih, 1, f);
  std::vector<unsigned char> line(static_cast<size_t>(row), 0);
  for (int y = p.h - 1; y >= 0; --y) {
    for (int x = 0; x < p.w; ++x) {
      DWORD c = p.At(x, y);
      line[x * 3] = c & 0xFF;
      line[x * 3 + 1] = (c >> 8) & 0xFF;
      line[x * 3 + 2] = (c >> 16) & 0xFF;
    }
    std::fwrite(line.data(), 1, line.size(), f);
  }
  return std::fclose(f) == 0;
}

void Screenshot(const char *path) {
  RECT all = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (SaveBmp(GrabScreen(all), path)) std::printf("screenshot: %s\n", path);
  else Fail(std::string("screenshot not written: ") + path);
}

// Pixels clearly darker than the background: the strokes of black text, smoothed or not.
int Lum(DWORD c) { return (((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF)) / 10; }
int Ink(const Picture &p, int x0, int y0, int x1, int y1, DWORD background) {
  int n = 0, bg = Lum(background & 0xFFFFFF);
  for (int y = y0 < 0 ? 0 : y0; y < y1 && y < p.h; ++y)
    for (int x = x0 < 0 ? 0 : x0; x < x1 && x < p.w; ++x)
      if (Lum(p.At(x, y)) < bg - 48) ++n;
  return n;
}

// Windows colours are 0x00BBGGRR; the pictures hold 0x00RRGGBB.
DWORD Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// How much ink a text leaves, drawn black in this font on this background, as a control
// draws it.
int InkOf(HFONT font, const std::wstring &text, DWORD background) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 400, 40);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  RECT r = {0, 0, 400, 40};
  HBRUSH bg = CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
  FillRect(mem, &r, bg);
  DeleteObject(bg);
  HGDIOBJ oldFont = SelectObject(mem, font);
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, RGB(0, 0, 0));
  TextOutW(mem, 4, 4, text.c_str(), static_cast<int>(text.size()));
  Picture p = Grab(mem, 0, 0, 400, 40);
  SelectObject(mem, oldFont);
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return Ink(p, 0, 0, p.w, p.h, background);
}

HFONT FormFont() {  // the window's font: 宋体, GB2312, 12 pixels
  return CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体");
}

// ---- setup and fonts ----

bool SetString(HKEY root, const wchar_t *path, REGSAM view, const wchar_t *name, const std::wstring &value,
               DWORD type = REG_SZ) {
  HKEY k;
  if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  // REG_MULTI_SZ needs a second terminator; the one of c_str() is the first.
  DWORD bytes = static_cast<DWORD>((value.size() + (type == REG_MULTI_SZ ? 2 : 1)) * sizeof(wchar_t));
  std::wstring data = value + L'\0';
  LSTATUS rc = RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE *>(data.c_str()), bytes);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS;
}

// The test prefix, as a Chinese desktop shows it: Tolvix and this helper share a virtual
// desktop with a taskbar (so the tray icon has a place), and every face Wine draws
// captions, menus, boxes and tips with falls back to the installed CJK font. A face that is
// missing is replaced; one that is present gets the CJK font linked behind it.
int Setup() {
  bool ok = true;
  for (const wchar_t *exe : {L"Tolvix.exe", L"tolvix_e2e_helper.exe"}) {
    std::wstring path = std::wstring(L"Software\\Wine\\AppDefaults\\") + exe + L"\\Explorer";
    ok &= SetString(HKEY_CURRENT_USER, path.c_str(), 0, L"Desktop", L"shell");
  }
  ok &= SetString(HKEY_CURRENT_USER, L"Software\\Wine\\Explorer\\Desktops", 0, L"shell", L"1024x768");
  for (const wchar_t *face : {L"Tahoma", L"Microsoft Sans Serif", L"宋体", L"SimSun"})
    ok &= SetString(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements", 0, face, kCjkFace);
  std::wstring link = std::wstring(kCjkFile) + L"," + kCjkFace;
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
    for (const wchar_t *face : {L"Tahoma", L"Microsoft Sans Serif", L"MS Shell Dlg", L"MS Shell Dlg 2"})
      ok &= SetString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                      view, face, link, REG_MULTI_SZ);
  if (!ok) Fail("the prefix settings could not be written");
  return ok ? 0 : 1;
}

// A face draws Chinese when distinct characters leave distinct, non-empty marks (a missing
// glyph is the same empty box for every character).
int Fonts() {
  NONCLIENTMETRICSW m = {};
  m.cbSize = sizeof m;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) {
    Fail("no non-client metrics");
    return 1;
  }
  struct Use {
    const char *what;
    LOGFONTW lf;
  } uses[] = {{"caption", m.lfCaptionFont}, {"small caption", m.lfSmCaptionFont}, {"menu", m.lfMenuFont},
              {"tip", m.lfStatusFont},      {"message box", m.lfMessageFont},      {"form", {}}};
  HFONT form = FormFont();
  GetObjectW(form, sizeof(LOGFONTW), &uses[5].lf);
  DeleteObject(form);
  const wchar_t *chars[] = {L"显", L"示", L"读", L"卡", L"关"};
  for (Use &u : uses) {
    HFONT f = CreateFontIndirectW(&u.lf);
    std::vector<Picture> marks;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 40, 40);
    HGDIOBJ ob = SelectObject(mem, bmp), of = SelectObject(mem, f);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(mem, LF_FACESIZE, face);
    bool ok = true;
    for (const wchar_t *c : chars) {
      RECT r = {0, 0, 40, 40};
      FillRect(mem, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      SetTextColor(mem, RGB(0, 0, 0));
      SetBkMode(mem, TRANSPARENT);
      TextOutW(mem, 4, 4, c, 1);
      marks.push_back(Grab(mem, 0, 0, 40, 40));
      if (Ink(marks.back(), 0, 0, 40, 40, 0xFFFFFF) < 8) ok = false;
    }
    for (size_t i = 0; i < marks.size(); ++i)
      for (size_t j = i + 1; j < marks.size(); ++j)
        if (marks[i].px == marks[j].px) ok = false;
    SelectObject(mem, of);
    SelectObject(mem, ob);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    DeleteObject(f);
    std::printf("font of the %s: %s asked, %s drawn: %s\n", u.what, Utf8(u.lf.lfFaceName).c_str(),
                Utf8(face).c_str(), ok ? "Chinese legible" : "NO CHINESE");
    if (!ok) Fail(std::string("the ") + u.what + " font draws no Chinese");
  }
  return g_failures ? 1 : 0;
}

// ---- the window ----

struct Expected {
  int id;
  const wchar_t *cls;
  const wchar_t *text;  // nullptr: not compared (the boxes' texts come from the registry)
  int group;            // 0: on the form; else the group box the place is relative to
  int x, y, w, h;
  bool visible;
};

const Expected kControls[] = {
    {kIdButtonTest, L"Button", L"读卡测试", 0, 466, 409, 105, 25, false},
    {kIdGroupBox1, L"Button", L"读卡设置", 0, 8, 14, 569, 49, true},
    {kIdLabel2, L"Static", L"读取等待      毫秒", kIdGroupBox1, 12, 21, 108, 12, true},
    {kIdEdit2, L"Edit", nullptr, kIdGroupBox1, 60, 16, 35, 20, true},
    {kIdLabel1, L"Static", L"端口", kIdGroupBox1, 162, 21, 24, 12, true},
    {kIdEdit1, L"Edit", nullptr, kIdGroupBox1, 189, 16, 33, 20, true},
    {kIdBitBtn1, L"Button", L"保存读卡设置", kIdGroupBox1, 481, 14, 80, 25, true},
    {kIdGroupBox2, L"Button", L"读卡记录", 0, 8, 75, 570, 438, true},
    {kIdMemo1, L"Edit", nullptr, kIdGroupBox2, 2, 14, 566, 422, true},
};
const wchar_t kCaption[] = L"读取校园卡号码的伺服程序";
const int kFormW = 592, kFormH = 559;

RECT ClientRectOf(HWND form, HWND c) {
  RECT r;
  GetWindowRect(c, &r);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT *>(&r), 2);
  return r;
}

std::string Place(const RECT &r) {
  char b[80];
  std::snprintf(b, sizeof b, "%ld,%ld %ldx%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
  return b;
}

int Layout(const char *shot) {
  HWND form = FindForm();
  if (!form || !IsWindowVisible(form)) {
    Fail("the window is not shown");
    return 1;
  }
  Activate(form);
  Check(Text(form) == kCaption, "caption", Utf8(Text(form)), Utf8(kCaption));
  RECT wr;
  GetWindowRect(form, &wr);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  RECT want = {(sw - kFormW) / 2, (sh - kFormH) / 2, (sw - kFormW) / 2 + kFormW, (sh - kFormH) / 2 + kFormH};
  Check(EqualRect(&wr, &want), "window size and place (centred on the desktop)", Place(wr), Place(want));

  for (const Expected &e : kControls) {
    HWND c = GetDlgItem(form, e.id);
    std::string name = "control " + std::to_string(e.id) + " (" + Utf8(e.text ? e.text : e.cls) + ")";
    if (!c) {
      Fail(name + " is missing");
      continue;
    }
    Check(ClassOf(c) == e.cls, name + ": kind", Utf8(ClassOf(c)), Utf8(e.cls));
    if (e.text) Check(Text(c) == e.text, name + ": text", Utf8(Text(c)), Utf8(e.text));
    Check((IsWindowVisible(c) != 0) == e.visible, name + ": visible",
          IsWindowVisible(c) ? "yes" : "no", e.visible ? "yes" : "no");
    RECT r = ClientRectOf(form, c);
    if (e.group) {
      RECT g = ClientRectOf(form, GetDlgItem(form, e.group));
      OffsetRect(&r, -g.left, -g.top);
    }
    RECT w = {e.x, e.y, e.x + e.w, e.y + e.h};
    Check(EqualRect(&r, &w), name + ": place", Place(r), Place(w));
  }
  LONG gs = GetWindowLongW(GetDlgItem(form, kIdGroupBox1), GWL_STYLE);
  Check((gs & BS_TYPEMASK) == BS_GROUPBOX, "GroupBox1 is a group box");
  Check((GetWindowLongW(GetDlgItem(form, kIdMemo1), GWL_STYLE) & ES_MULTILINE) != 0, "Memo1 is multi-line");

  // Tab order: the tab stops in their order, then Tab moving among the shown ones.
  std::vector<int> stops, want_stops = {kIdButtonTest, kIdEdit2, kIdEdit1, kIdBitBtn1, kIdMemo1};
  for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) stops.push_back(GetDlgCtrlID(c));
  auto ids = [](const std::vector<int> &v) {
    std::string s;
    for (int i : v) s += std::to_string(i) + " ";
    return s;
  };
  Check(stops == want_stops, "tab stops in order", ids(stops), ids(want_stops));
  std::vector<int> walk;
  HWND at = GetDlgItem(form, kIdEdit2);
  for (int i = 0; i < 4 && at; ++i) {
    at = GetNextDlgTabItem(form, at, FALSE);
    walk.push_back(at ? GetDlgCtrlID(at) : 0);
  }
  std::vector<int> want_walk = {kIdEdit1, kIdBitBtn1, kIdMemo1, kIdEdit2};
  Check(walk == want_walk, "Tab from the interval box", ids(walk), ids(want_walk));

  // Every label's text shows whole: its ink outside the boxes that sit on it is all the
  // ink its words leave when drawn alone in the same font.
  Sleep(300);
  RECT cr;
  GetClientRect(form, &cr);
  MapWindowPoints(form, nullptr, reinterpret_cast<POINT *>(&cr), 2);
  Picture client = GrabScreen(cr);
  HFONT font = FormFont();
  struct Part {
    int label;
    const wchar_t *words;
    int box;    // the box beside the words
    bool left;  // the words lie left of the box (else right)
  } parts[] = {{kIdLabel2, L"读取等待", kIdEdit2, true},
               {kIdLabel2, L"毫秒", kIdEdit2, false},
               {kIdLabel1, L"端口", kIdEdit1, true}};
  for (const Part &p : parts) {
    RECT l = ClientRectOf(form, GetDlgItem(form, p.label)), b = ClientRectOf(form, GetDlgItem(form, p.box));
    int x0 = p.left ? l.left : b.right, x1 = p.left ? b.left : l.right;
    DWORD face = Rgb(GetSysColor(COLOR_BTNFACE));
    int got = Ink(client, x0, l.top, x1, l.bottom, face), want_ink = InkOf(font, p.words, face);
    std::string what = "\"" + Utf8(p.words) + "\" shows whole beside its box";
    Check(got * 10 >= want_ink * 9, what, std::to_string(got) + " dark pixels", std::to_string(want_ink));
  }
  // And the setting boxes show their whole texts.
  for (int id : {kIdEdit2, kIdEdit1}) {
    HWND e = GetDlgItem(form, id);
    RECT in;
    GetClientRect(e, &in);
    MapWindowPoints(e, form, reinterpret_cast<POINT *>(&in), 2);
    DWORD white = Rgb(GetSysColor(COLOR_WINDOW));
    int got = Ink(client, in.left, in.top, in.right, in.bottom, white), want_ink = InkOf(font, Text(e), white);
    std::string what = "the text \"" + Utf8(Text(e)) + "\" shows whole in its box";
    Check(got * 100 >= want_ink * 97, what, std::to_string(got) + " dark pixels", std::to_string(want_ink));
  }
  DeleteObject(font);
  Screenshot(shot);
  return g_failures ? 1 : 0;
}

// ---- the tray ----

HWND Tray() { return FindWindowW(L"Shell_TrayWnd", nullptr); }

// The notification area keeps its icons at its right end; Tolvix's is the only one.
POINT TrayIcon() {
  RECT r = {};
  GetWindowRect(Tray(), &r);
  return {r.right - GetSystemMetrics(SM_CXSMICON) / 2 - 2, (r.top + r.bottom) / 2};
}

bool IconPresent(HWND form) {
  NOTIFYICONDATAW nid = {};
  nid.cbSize = sizeof nid;
  nid.hWnd = form;
  nid.uID = 1;
  return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;  // the shell knows the icon
}

HWND OpenTrayMenu(DWORD pid) {
  POINT icon = TrayIcon();
  HWND menu = nullptr;
  for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
    Click(icon.x, icon.y, true);
    WaitFor(3000, [&] { return (menu = VisibleTopLevel(L"#32768", pid)) != nullptr; });
  }
  return menu;
}

// The expected menu, drawn by this process at the same place, for a pixel comparison.
struct MenuGrab {
  RECT at;
  Picture pic;
  bool done = false;
};
MenuGrab *g_grab = nullptr;
void CALLBACK GrabOwnMenu(HWND, UINT, UINT_PTR id, DWORD) {
  HWND m = VisibleTopLevel(L"#32768", GetCurrentProcessId());
  if (m && !g_grab->done) {
    GetWindowRect(m, &g_grab->at);
    g_grab->pic = GrabScreen(g_grab->at);
    g_grab->done = true;
  }
  KillTimer(nullptr, id);
  EndMenu();
}

bool ExpectedMenu(const RECT &at, MenuGrab &grab) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TolvixE2EMenuOwner";
  RegisterClassW(&wc);
  HWND owner = CreateWindowW(wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, L"显示窗体");
  AppendMenuW(menu, MF_STRING, 2, L"隐藏窗体");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 3, L"关闭");
  SetMenuDefaultItem(menu, 1, FALSE);
  SetForegroundWindow(owner);
  g_grab = &grab;
  SetTimer(nullptr, 0, 800, GrabOwnMenu);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_NONOTIFY, at.left, at.top, 0, owner, nullptr);
  DestroyMenu(menu);
  DestroyWindow(owner);
  return grab.done;
}

int TrayCheck(const char *shot) {
  HWND form = FindForm();
  if (!form || !Tray()) {
    Fail("no Tolvix window or no notification area");
    return 1;
  }
  DWORD pid = PidOf(form);
  Check(IconPresent(form), "the tray icon is in the notification area");

  // The hint, as the tip over the icon shows it.
  POINT icon = TrayIcon();
  HWND tip = nullptr;
  for (int attempt = 0; attempt < 3 && !tip; ++attempt) {
    MoveMouse(icon.x - 3, icon.y);
    MoveMouse(icon.x, icon.y);
    WaitFor(3000, [&] { return (tip = VisibleTopLevel(L"tooltips_class32", PidOf(Tray()))) != nullptr; });
  }
  std::wstring hint = tip ? Text(tip) : L"";
  Check(hint == L"数据应用服务器", "tray hint", Utf8(hint), "数据应用服务器");
  // The tip would come back over the menus compared below.
  if (tip) SendMessageTimeoutW(tip, TTM_ACTIVATE, FALSE, 0, SMTO_ABORTIFHUNG, 5000, nullptr);

  HWND menu = OpenTrayMenu(pid);
  if (!menu) {
    Fail("the tray menu did not open on a right click");
    return 1;
  }
  MoveMouse(2, 2);  // off the menu and the icon: no item lit, the tip goes
  WaitFor(4000, [&] { return VisibleTopLevel(L"tooltips_class32", PidOf(Tray())) == nullptr; });
  Sleep(300);
  RECT at;
  GetWindowRect(menu, &at);
  Picture shown = GrabScreen(at);
  Screenshot(shot);
  Key(VK_ESCAPE);
  if (!WaitFor(3000, [&] { return VisibleTopLevel(L"#32768", pid) == nullptr; })) Fail("Esc left the tray menu open");

  MenuGrab expected;
  if (!ExpectedMenu(at, expected)) {
    Fail("the expected menu could not be drawn");
    return 1;
  }
  int differ = -1;  // differing pixels, when the sizes agree
  if (shown.w == expected.pic.w && shown.h == expected.pic.h) {
    differ = 0;
    for (size_t i = 0; i < shown.px.size(); ++i) differ += (shown.px[i] & 0xFFFFFF) != (expected.pic.px[i] & 0xFFFFFF);
  }
  bool same = differ == 0;
  if (!same) {
    std::string base(shot);
    SaveBmp(shown, (base + ".shown-menu.bmp").c_str());
    SaveBmp(expected.pic, (base + ".expected-menu.bmp").c_str());
  }
  Check(same,
        "tray menu: 显示窗体 (default), 隐藏窗体, separator, 关闭 "
        "(pixel comparison with the same menu drawn here; both kept beside the screenshot)",
        std::to_string(shown.w) + "x" + std::to_string(shown.h) + ", " + std::to_string(differ) + " pixels differ",
        std::to_string(expected.pic.w) + "x" + std::to_string(expected.pic.h) + ", none");
  std::printf("tray: icon present, hint and menu as expected%s\n", g_failures ? " (except the failures above)" : "");
  return g_failures ? 1 : 0;
}

int TrayPick(const std::string &item) {
  HWND form = FindForm();
  if (!form) return 1;
  HWND menu = OpenTrayMenu(PidOf(form));
  if (!menu) {
    Fail("the tray menu did not open on a right click");
    return 1;
  }
  MoveMouse(2, 2);
  if (item == "show") {
    Key(VK_DOWN);
  } else if (item == "hide") {
    Key(VK_DOWN);
    Key(VK_DOWN);
  } else if (item == "exit") {
    Key(VK_UP);
  } else {
    return 2;
  }
  Key(VK_RETURN);
  return 0;
}

// ---- message boxes ----

struct BoxFacts {
  std::wstring caption, text;
  std::vector<int> buttons;
  int defaultId = 0;
  int focusId = 0;
};

BOOL CALLBACK CollectButtons(HWND c, LPARAM lp) {
  auto *f = reinterpret_cast<BoxFacts *>(lp);
  if (ClassOf(c) != L"Button" || !IsWindowVisible(c)) return TRUE;
  f->buttons.push_back(GetDlgCtrlID(c));
  // The default button wears the heavy frame (Enter presses the focused one, checked apart).
  if ((GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) f->defaultId = GetDlgCtrlID(c);
  return TRUE;
}

HWND WaitBox(DWORD pid, int ms) {
  HWND box = nullptr;
  WaitFor(ms, [&] { return (box = VisibleTopLevel(L"#32770", pid)) != nullptr; });
  return box;
}

BoxFacts Facts(HWND box) {
  BoxFacts f;
  f.caption = Text(box);
  f.text = Text(GetDlgItem(box, 0xFFFF));  // a message box's text control
  EnumChildWindows(box, CollectButtons, reinterpret_cast<LPARAM>(&f));
  GUITHREADINFO gi = {};
  gi.cbSize = sizeof gi;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &gi) && gi.hwndFocus) f.focusId = GetDlgCtrlID(gi.hwndFocus);
  return f;
}

int SaveBox(const std::string &answer, const char *shot) {
  HWND form = FindForm();
  if (!form || !IsWindowVisible(form)) {
    Fail("the window is not shown");
    return 1;
  }
  Activate(form);
  RECT b;
  GetWindowRect(GetDlgItem(form, kIdBitBtn1), &b);
  Click((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  HWND box = WaitBox(PidOf(form), 3000);
  if (!box) {  // once more; while a box is up the window takes no click, so never two boxes
    Click((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    box = WaitBox(PidOf(form), 5000);
  }
  if (!box) {
    Fail("no confirmation after a click on the save button");
    return 1;
  }
  Sleep(500);
  BoxFacts f = Facts(box);
  const std::wstring text = L"保存读卡设置成功！要使保存的读卡设置生效，需重新启动程序！确定要关闭程序吗？";
  Check(f.caption == L"提示：", "confirmation caption", Utf8(f.caption), "提示：");
  Check(f.text == text, "confirmation text", Utf8(f.text), Utf8(text));
  Check(f.buttons == std::vector<int>{IDOK, IDCANCEL}, "confirmation buttons are OK and Cancel");
  Check(f.defaultId == IDCANCEL, "Cancel is the default button", std::to_string(f.defaultId), "2 (Cancel)");
  Check(f.focusId == IDCANCEL, "Cancel has the focus", std::to_string(f.focusId), "2 (Cancel)");
  Screenshot(shot);
  if (answer == "cancel") {
    Activate(box);
    Key(VK_RETURN);  // Enter takes the default: Cancel
  } else {
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  if (!WaitFor(5000, [&] { return !IsWindow(box); })) Fail("the confirmation stayed open");
  return g_failures ? 1 : 0;
}

int ErrorBox(const char *shot) {
  HWND box = nullptr;
  // Tolvix's own box: the process that owns the window of its class, or any box before
  // the window is up.
  WaitFor(30000, [&] {
    HWND form = FindForm();
    return (box = VisibleTopLevel(L"#32770", form ? PidOf(form) : 0)) != nullptr;
  });
  if (!box) {
    Fail("no error box");
    return 1;
  }
  Sleep(500);
  BoxFacts f = Facts(box);
  Check(f.caption == L"Tolvix", "error box caption", Utf8(f.caption), "Tolvix");
  Check(f.buttons == std::vector<int>{IDOK}, "the error box has one OK button");
  std::printf("%s\n", Utf8(f.text).c_str());
  Screenshot(shot);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  if (!WaitFor(5000, [&] { return !IsWindow(box); })) Fail("the error box stayed open");
  return g_failures ? 1 : 0;
}

// ---- the operator's own program ----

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

int Registry(const std::string &cmd, int argc, char **argv) {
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
  if ((cmd == "reg-set" || cmd == "reg-set-dword") && argc == 4) {
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "software\\Tolvix", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return 1;
    LSTATUS rc;
    if (cmd == "reg-set") {
      rc = RegSetValueExA(k, argv[2], 0, REG_SZ, reinterpret_cast<const BYTE *>(argv[3]),
                          static_cast<DWORD>(std::strlen(argv[3]) + 1));
    } else {
      DWORD v = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
      rc = RegSetValueExA(k, argv[2], 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
    }
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? 0 : 1;
  }
  return 2;
}

int Window(const std::string &what, int seconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  auto left = [&] { return static_cast<int>(end - GetTickCount()) > 0 ? static_cast<int>(end - GetTickCount()) : 0; };
  if (what == "wait-gone") return WaitFor(left(), [] { return FindForm() == nullptr; }) ? 0 : 1;
  HWND form = nullptr;
  WaitFor(left(), [&] { return (form = FindForm()) != nullptr; });
  if (!form) return 1;
  if (what == "show") return PostMessageW(form, WM_COMMAND, kIdShowWindow1, 0) ? 0 : 1;
  if (what == "exit") return PostMessageW(form, WM_COMMAND, kIdExit1, 0) ? 0 : 1;
  if (what == "close") return PostMessageW(form, WM_CLOSE, 0, 0) ? 0 : 1;  // the close button
  if (what == "visible") return IsWindowVisible(form) ? 0 : 1;
  if (what == "wait-hidden") return WaitFor(left(), [&] { return !IsWindowVisible(form); }) ? 0 : 1;
  if (what == "wait-visible") return WaitFor(left(), [&] { return IsWindowVisible(form) != 0; }) ? 0 : 1;
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::string cmd = argv[1];
  if (cmd == "setup") return Setup();
  if (cmd == "fonts") return Fonts();
  if (cmd.rfind("reg-", 0) == 0) return Registry(cmd, argc, argv);
  if (cmd == "type-target" && argc == 4) return TypeTarget(argv[2], std::atoi(argv[3]));
  if (cmd == "window" && argc >= 3) return Window(argv[2], argc > 3 ? std::atoi(argv[3]) : 30);
  if (cmd == "layout" && argc == 3) return Layout(argv[2]);
  if (cmd == "tray" && argc == 3) return TrayCheck(argv[2]);
  if (cmd == "tray-pick" && argc == 3) return TrayPick(argv[2]);
  if (cmd == "tray-dblclick") {
    POINT icon = TrayIcon();
    Click(icon.x, icon.y, false, 2);
    return 0;
  }
  if (cmd == "tray-present") {
    HWND form = FindForm();
    return form && IconPresent(form) ? 0 : 1;
  }
  if (cmd == "save-box" && argc == 4) return SaveBox(argv[2], argv[3]);
  if (cmd == "error-box" && argc == 3) return ErrorBox(argv[2]);
  return 2;
}
