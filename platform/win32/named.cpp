// Named mutex, shared memory and event: Windows kernel objects.
#include "win32/common_win.h"

namespace plat {

using win32::last_win_error;

static void* as_ptr(HANDLE h) { return reinterpret_cast<void*>(h); }
static HANDLE as_handle(void* p) { return reinterpret_cast<HANDLE>(p); }

int NamedMutex::create(const char* name) {
    if (handle_ != nullptr || !detail::valid_object_name(name)) return kInvalid;
    if (CC_FAULT(mutex_create)) return kIo;
    HANDLE h = CreateMutexA(nullptr, FALSE, name);
    if (h == nullptr) return last_win_error();
    handle_ = as_ptr(h);
    CC_HANDLE(mutex, +1);
    return kOk;
}

int NamedMutex::open(const char* name) {
    if (handle_ != nullptr || !detail::valid_object_name(name)) return kInvalid;
    if (CC_FAULT(mutex_open)) return kIo;
    HANDLE h = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
    if (h == nullptr) return last_win_error();
    handle_ = as_ptr(h);
    CC_HANDLE(mutex, +1);
    return kOk;
}

int NamedMutex::lock(unsigned timeout_ms, bool* recovered) {
    if (recovered != nullptr) *recovered = false;
    if (handle_ == nullptr) return kInvalid;
    if (CC_FAULT(mutex_lock)) return kIo;
    DWORD r = WaitForSingleObject(as_handle(handle_), timeout_ms == kWaitForever ? INFINITE : timeout_ms);
    switch (r) {
    case WAIT_OBJECT_0: return kOk;
    case WAIT_ABANDONED:
        // The holder ended without releasing it: it is ours now.
        if (recovered != nullptr) *recovered = true;
        return kOk;
    case WAIT_TIMEOUT: return kTimedOut;
    default: return kIo;
    }
}

int NamedMutex::unlock() {
    if (handle_ == nullptr) return kInvalid;
    if (CC_FAULT(mutex_unlock)) return kIo;
    if (ReleaseMutex(as_handle(handle_))) return kOk;
    return GetLastError() == ERROR_NOT_OWNER ? kAccess : kIo;
}

void NamedMutex::close() {
    if (handle_ != nullptr) {
        CloseHandle(as_handle(handle_));
        CC_HANDLE(mutex, -1);
    }
    handle_ = nullptr;
}

int SharedMemory::open(const char* name, std::size_t size) {
    if (handle_ != nullptr || !detail::valid_object_name(name) || size == 0 || size > 65536)
        return kInvalid;
    if (CC_FAULT(shm_open)) return kIo;
    // Backed by the paging file; new sections are zero-filled by the system.
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(size), name);
    if (h == nullptr) return last_win_error();
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (view == nullptr) {
        int err = last_win_error();
        CloseHandle(h);
        return err == kAccess || err == kIo ? kInvalid : err;  // an existing, smaller section
    }
    handle_ = as_ptr(h);
    data_ = view;
    CC_HANDLE(shared_memory, +1);
    size_ = size;
    created_ = !existed;
    return kOk;
}

void SharedMemory::close() {
    if (data_ != nullptr) UnmapViewOfFile(data_);
    if (handle_ != nullptr) {
        CloseHandle(as_handle(handle_));
        CC_HANDLE(shared_memory, -1);
    }
    handle_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    created_ = false;
}

int NamedEvent::create(const char* name) {
    if (handle_ != nullptr || !detail::valid_object_name(name)) return kInvalid;
    if (CC_FAULT(event_create)) return kIo;
    HANDLE h = CreateEventA(nullptr, FALSE, FALSE, name);  // auto-reset, not signalled
    if (h == nullptr) return last_win_error();
    handle_ = as_ptr(h);
    CC_HANDLE(event, +1);
    return kOk;
}

void NamedEvent::close() {
    if (handle_ != nullptr) {
        CloseHandle(as_handle(handle_));
        CC_HANDLE(event, -1);
    }
    handle_ = nullptr;
}

int remove_named_objects(const char* name) {
    return detail::valid_object_name(name) ? kOk : kInvalid;
}

}  // namespace plat
