// Shared by the Win32 backend files.
#ifndef CC_PLATFORM_WIN32_COMMON_H
#define CC_PLATFORM_WIN32_COMMON_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "internal.h"

namespace plat::win32 {

/* Maps a GetLastError() code to the layer's error values. */
inline int win_error(DWORD code) {
    // Noted before the mapping because that loses detail: ERROR_SHARING_VIOLATION and
    // ERROR_WRITE_PROTECT both come back as kAccess, and only the number noted here tells them
    // apart. Success notes nothing.
    if (code != ERROR_SUCCESS) detail::note_os_error(static_cast<long>(code));
    switch (code) {
    case ERROR_SUCCESS: return kOk;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_NOT_OWNER: return kAccess;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY: return kExists;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_HANDLE: return kInvalid;
    case ERROR_INSUFFICIENT_BUFFER:
    case ERROR_MORE_DATA: return kTooSmall;
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT: return kTimedOut;
    // A code without a case of its own still counts as a failure.
    default: return kIo;
    }
}

// Call this straight after the call that failed: the last error is kept per thread, and another
// system call in between, such as a CloseHandle, may replace it.
inline int last_win_error() { return win_error(GetLastError()); }

}  // namespace plat::win32

#endif
