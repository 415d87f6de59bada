// Child processes, the environment and the program's own path on Windows.
#include "win32/common_win.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace plat::detail {

using win32::last_win_error;

// Quotes one argument the way the C runtime splits a command line back.
static void append_quoted(std::string* cmd, const char* arg) {
    // The separator goes before each argument but the first.
    if (!cmd->empty()) *cmd += ' ';
    // An empty argument needs quotes too, or it would vanish from the command line and shift those
    // after it.
    if (arg[0] != '\0' && std::strpbrk(arg, " \t\"") == nullptr) {
        *cmd += arg;
        return;
    }
    *cmd += '"';
    // Backslashes are held back until the next character is known, as they are special only in
    // front of a quote.
    std::size_t slashes = 0;
    for (const char* p = arg;; ++p) {
        if (*p == '\\') {
            ++slashes;
            continue;
        }
        if (*p == '\0') {
            cmd->append(slashes * 2, '\\');
            break;
        }
        // Doubles the backslashes and adds one for the quote itself: one backslash and a quote
        // become three backslashes and a quote.
        if (*p == '"') cmd->append(slashes * 2 + 1, '\\');
        else cmd->append(slashes, '\\');
        slashes = 0;
        *cmd += *p;
    }
    *cmd += '"';
}

// On success the caller owns the process handle, which backend_process_wait closes.
int backend_process_spawn(const char* const argv[], const char* stdout_path, std::intptr_t* handle, int* pid) {
    std::string cmd;
    for (const char* const* a = argv; *a != nullptr; ++a) append_quoted(&cmd, *a);
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    HANDLE out = INVALID_HANDLE_VALUE;
    if (stdout_path != nullptr) {
        // TRUE makes the file handle inheritable; without it the child could not write to its
        // output.
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        out = CreateFileA(stdout_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return last_win_error();
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out;
        // With STARTF_USESTDHANDLES the child takes all three handles from si, so error output and
        // input have to be filled in as well.
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION pi;
    BOOL ok =
        CreateProcessA(argv[0], cmd.data(), nullptr, nullptr, stdout_path != nullptr, 0, nullptr, nullptr, &si, &pi);
    // Read before CloseHandle, which could change the last error.
    int err = ok ? kOk : last_win_error();
    // The child has its own inherited copy, so this one is closed whether or not the start
    // succeeded.
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!ok) return err;
    CloseHandle(pi.hThread);
    *handle = reinterpret_cast<std::intptr_t>(pi.hProcess);
    *pid = static_cast<int>(pi.dwProcessId);
    return kOk;
}

// Closes and zeroes the handle only once the process has ended. After kTimedOut or kIo it is still
// open, so the caller can wait again or kill.
int backend_process_wait(std::intptr_t* handle, unsigned timeout_ms, int* exit_code) {
    HANDLE h = reinterpret_cast<HANDLE>(*handle);
    DWORD r = WaitForSingleObject(h, timeout_ms == kWaitForever ? INFINITE : timeout_ms);
    if (r == WAIT_TIMEOUT) return kTimedOut;
    if (r != WAIT_OBJECT_0) return kIo;
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    if (exit_code != nullptr) *exit_code = static_cast<int>(code);
    CloseHandle(h);
    *handle = 0;
    return kOk;
}

// The child's exit code becomes 137. The handle stays open, so a backend_process_wait still has to
// follow to collect the code and close it.
int backend_process_kill(std::intptr_t handle) {
    return TerminateProcess(reinterpret_cast<HANDLE>(handle), 137) ? kOk : kIo;
}

int backend_executable_path(char* out, std::size_t size) {
    DWORD cap = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(size);
    DWORD n = GetModuleFileNameA(nullptr, out, cap);
    if (n == 0) return kIo;
    // A cut path returns exactly cap, so n == cap already means too small; a path that fits
    // returns its length without the terminator.
    if (n >= cap) return kTooSmall;
    return static_cast<int>(n);
}

int backend_current_folder(char* out, std::size_t size) {
    const DWORD cap = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(size);
    const DWORD n = GetCurrentDirectoryA(cap, out);
    if (n == 0) return kIo;
    // Here a short buffer returns the size needed, terminator included: a folder of 10 characters
    // with cap 10 gives 11.
    if (n >= cap) return kTooSmall;
    return static_cast<int>(n);
}

int backend_set_env(const char* name, const char* value) {
    // Both copies: the C runtime's (getenv) and the process block (children, the system).
    if (!SetEnvironmentVariableA(name, value)) return kIo;
    // A null value removes the variable from both copies: the system call deletes it on null, and
    // _putenv does so for a name with nothing after the equals sign.
    std::string entry = std::string(name) + "=" + (value != nullptr ? value : "");
    return _putenv(entry.c_str()) == 0 ? kOk : kIo;
}

}  // namespace plat::detail

namespace plat {

int current_process_id() { return static_cast<int>(GetCurrentProcessId()); }

void debug_text(const char* text) {
    if (text != nullptr) OutputDebugStringA(text);
}

}  // namespace plat
