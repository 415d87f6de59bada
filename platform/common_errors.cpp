// Error values and the system's own account of a failure, per thread: what the backends note
// when a system call fails and what the public calls report (the system's text for a number
// comes from platform/<system>/errors.cpp).
#include "common.h"

#include <cstdio>

namespace plat {
namespace detail {

namespace {
thread_local int g_net_error = kOk;
thread_local long g_os_error = 0;
thread_local char g_os_text[256] = "";
thread_local bool g_os_failed = false;
}  // namespace

int set_net_error(int err) {
    g_net_error = err;
    return err;
}

long note_os_error(long code) {
    g_os_error = code;
    g_os_text[0] = '\0';
    g_os_failed = true;
    return code;
}

void note_os_text(const char* text) {
    g_os_error = 0;
    std::snprintf(g_os_text, sizeof g_os_text, "%s", text != nullptr ? text : "");
    g_os_failed = true;
}

}  // namespace detail

using namespace detail;

const char* error_name(int err) {
    switch (err) {
    case kOk: return "ok";
    case kInvalid: return "invalid argument";
    case kNotFound: return "not found";
    case kNoLibrary: return "library cannot be loaded";
    case kNoSymbol: return "export missing";
    case kWrongType: return "wrong value type";
    case kTimedOut: return "timed out";
    case kRefused: return "connection refused";
    case kClosed: return "connection closed";
    case kAccess: return "access denied";
    case kExists: return "already exists";
    case kTooSmall: return "buffer too small";
    case kIo: return "system error";
    case kNotPlain: return "not a plain file";
    case kChanged: return "another file stands there";
    default: return "unknown error";
    }
}

int net_last_error() { return g_net_error; }

void clear_os_error() {
    g_os_error = 0;
    g_os_text[0] = '\0';
    g_os_failed = false;
}

long last_os_error(char* text, std::size_t size) {
    if (text == nullptr || size == 0) return g_os_error;
    text[0] = '\0';
    if (!g_os_failed) return 0;
    if (g_os_text[0] != '\0') {
        std::snprintf(text, size, "%s", g_os_text);
    } else {
        backend_os_error_text(g_os_error, text, size);
    }
    return g_os_error;
}

}  // namespace plat
