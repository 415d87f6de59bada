// The system's error numbers: the layer's value for each, and the system's text.
#include "posix/errors.h"

#include "internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat::detail {

namespace {
// glibc's strerror_r returns its text; the XSI one fills the buffer and returns an int.
[[maybe_unused]] const char* error_text(int result, const char* buffer) {
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* error_text(const char* result, const char*) { return result; }
}  // namespace

int errno_to_error(int e) {
    note_os_error(e);
    switch (e) {
    case ENOENT:
    case ENOTDIR: return kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR: return kAccess;  // Windows: access denied, also for a folder opened as a file
    case EEXIST:
    case ENOTEMPTY:
    case EADDRINUSE: return kExists;
    case ENAMETOOLONG:
    case EINVAL:
    case EBADF:
    case ENOTSOCK:
    case EFAULT: return kInvalid;
    case ETIMEDOUT: return kTimedOut;
    case ECONNREFUSED: return kRefused;
    case ECONNRESET:
    case ECONNABORTED:
    case ENETRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case EPIPE: return kClosed;
    case ERANGE: return kTooSmall;
    default: return kIo;  // EAGAIN too: a resource short for now, unless a call says otherwise
    }
}

int socket_errno_to_error(int e) {
#if EWOULDBLOCK != EAGAIN
    if (e == EWOULDBLOCK) e = EAGAIN;
#endif
    if (e != EAGAIN) return errno_to_error(e);
    note_os_error(e);
    return kTimedOut;
}

void backend_os_error_text(long code, char* out, std::size_t size) {
    char buffer[128] = {};
    std::snprintf(out, size, "%s", error_text(::strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer));
}

}  // namespace plat::detail
