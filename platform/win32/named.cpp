// Named mutex, shared memory and event: Windows kernel objects.
#include "win32/common_win.h"

namespace plat::detail {

using win32::last_win_error;

static void* as_ptr(HANDLE h) { return reinterpret_cast<void*>(h); }
static HANDLE as_handle(void* p) { return reinterpret_cast<HANDLE>(p); }

// A handle from a create or open call, or the error of a failed one.
static int take_handle(HANDLE h, void** handle) {
    if (h == nullptr) return last_win_error();
    *handle = as_ptr(h);
    return kOk;
}

int backend_mutex_create(const char* name, void** handle) {
    return take_handle(CreateMutexA(nullptr, FALSE, name), handle);
}

int backend_mutex_open(const char* name, void** handle) {
    return take_handle(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name), handle);
}

int backend_mutex_lock(void* handle, unsigned timeout_ms, bool* recovered) {
    DWORD r = WaitForSingleObject(as_handle(handle), timeout_ms == kWaitForever ? INFINITE : timeout_ms);
    switch (r) {
    case WAIT_OBJECT_0: return kOk;
    case WAIT_ABANDONED:
        // The holder ended without releasing it: it is ours now.
        if (recovered != nullptr) *recovered = true;
        return kOk;
    case WAIT_TIMEOUT: clear_os_error(); return kTimedOut;
    default: note_os_error(static_cast<long>(GetLastError())); return kIo;
    }
}

int backend_mutex_unlock(void* handle) {
    if (ReleaseMutex(as_handle(handle))) return kOk;
    return GetLastError() == ERROR_NOT_OWNER ? kAccess : kIo;
}

void backend_mutex_close(void* handle) { CloseHandle(as_handle(handle)); }

int backend_shm_open(const char* name, std::size_t size, void** handle, void** data, bool* created) {
    // Backed by the paging file; new sections are zero-filled by the system.
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name);
    if (h == nullptr) return last_win_error();
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (view == nullptr) {
        int err = last_win_error();
        CloseHandle(h);
        return err == kAccess || err == kIo ? kInvalid : err;  // an existing, smaller section
    }
    *handle = as_ptr(h);
    *data = view;
    *created = !existed;
    return kOk;
}

void backend_shm_close(void* handle, void* data, std::size_t) {
    UnmapViewOfFile(data);
    CloseHandle(as_handle(handle));
}

int backend_event_create(const char* name, void** handle) {
    return take_handle(CreateEventA(nullptr, FALSE, FALSE, name), handle);  // auto-reset, not signalled
}

void backend_event_close(void* handle) { CloseHandle(as_handle(handle)); }

// The objects go with their last handle.
int backend_remove_named_objects(const char*) { return kOk; }

}  // namespace plat::detail
