// Texts for the terminal on Windows: through UTF-16 from code page 936 into the console's
// output code page, when standard output is a console.
#include "win32/common_win.h"

namespace plat::detail {

int backend_terminal_text(const char* gb2312, char* out, std::size_t size) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return kInvalid;  // a file or a pipe
    const UINT cp = GetConsoleOutputCP();
    if (cp == 936 || cp == 0) return kInvalid;
    wchar_t wide[4096];
    const int n = MultiByteToWideChar(936, 0, gb2312, -1, wide, sizeof wide / sizeof wide[0]);
    if (n <= 0) return kInvalid;
    const int cap = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    const int m = WideCharToMultiByte(cp, 0, wide, n, out, cap, nullptr, nullptr);
    if (m <= 0) return kInvalid;
    out[m - 1] = '\0';  // n counted the terminator
    return m - 1;
}

}  // namespace plat::detail
