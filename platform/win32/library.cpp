// Libraries through LoadLibraryA and GetProcAddress.
#include "win32/common_win.h"

#include <cstring>

namespace plat {

int library_file_name(const char* windows_name, char* out, std::size_t size) {
    if (windows_name == nullptr || windows_name[0] == '\0' || out == nullptr) return kInvalid;
    std::size_t n = std::strlen(windows_name);
    if (n >= size) return kTooSmall;
    std::memcpy(out, windows_name, n + 1);
    return static_cast<int>(n);
}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

int Library::open(const char* windows_name) {
    if (handle_ != nullptr || windows_name == nullptr || windows_name[0] == '\0') return kInvalid;
    // No error box for a missing library: the caller reports it.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE h = LoadLibraryA(windows_name);
    SetErrorMode(old);
    if (h == nullptr) return kNoLibrary;
    handle_ = reinterpret_cast<void*>(h);
    return kOk;
}

void* Library::symbol(const char* name, int* err) const {
    if (handle_ == nullptr || name == nullptr || name[0] == '\0') {
        if (err != nullptr) *err = kInvalid;
        return nullptr;
    }
    FARPROC p = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (err != nullptr) *err = p != nullptr ? kOk : kNoSymbol;
    return reinterpret_cast<void*>(p);
}

void Library::close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

}  // namespace plat
