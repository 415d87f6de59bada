// Named mutex, shared memory and event: the checks, fault points and handle counts of both
// backends (platform/posix/named.cpp, platform/win32/named.cpp).
#include "common.h"

namespace plat {

using namespace detail;

namespace detail {

// The limit is tested while walking, so an overlong name is given up at the first character past
// it.
bool valid_object_name(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    std::size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        // n is the index of the current character. A name of exactly kMaxObjectName characters
        // ends at index kMaxObjectName - 1 and passes; one more is refused. Both slashes are
        // refused on either system, so a name valid on one is valid on the other.
        if (*p == '/' || *p == '\\' || n >= kMaxObjectName) return false;
    }
    return true;
}

}  // namespace detail

namespace {
constexpr std::size_t kMaxSharedMemory = 65536;
}

// An object holds one handle at a time: a second create or open without close() gives kInvalid and
// leaves the first handle in place.
int NamedMutex::create(const char* name) {
    if (handle_ != nullptr || !valid_object_name(name)) return kInvalid;
    if (CC_FAULT(mutex_create)) return kIo;
    const int err = backend_mutex_create(name, &handle_);
    if (err == kOk) CC_HANDLE(mutex, +1);
    return err;
}

int NamedMutex::open(const char* name) {
    if (handle_ != nullptr || !valid_object_name(name)) return kInvalid;
    if (CC_FAULT(mutex_open)) return kIo;
    const int err = backend_mutex_open(name, &handle_);
    if (err == kOk) CC_HANDLE(mutex, +1);
    return err;
}

namespace {
// A failure the system had no say in: nothing stale may stand as its account.
int failed_alone(int err) {
    clear_os_error();
    return err;
}
}  // namespace

// The flag is cleared before any check, so the caller may read it after a failure too. The two
// failures decided here clear the thread's system error, so last_os_error() does not report an
// older one.
int NamedMutex::lock(unsigned timeout_ms, bool* recovered) {
    if (recovered != nullptr) *recovered = false;
    if (handle_ == nullptr) return failed_alone(kInvalid);
    if (CC_FAULT(mutex_lock)) return failed_alone(kIo);
    // The backend notes the system's error, or clears the slot, on every failure.
    return backend_mutex_lock(handle_, timeout_ms, recovered);
}

int NamedMutex::unlock() {
    if (handle_ == nullptr) return kInvalid;
    if (CC_FAULT(mutex_unlock)) return kIo;
    return backend_mutex_unlock(handle_);
}

void NamedMutex::close() {
    if (handle_ == nullptr) return;
    backend_mutex_close(handle_);
    CC_HANDLE(mutex, -1);
    // Emptied last, so a repeated close() does nothing and the object can be created or opened
    // again.
    handle_ = nullptr;
}

int SharedMemory::open(const char* name, std::size_t size) {
    // A size of zero is refused, and so is one above 65536; exactly 65536 passes.
    if (handle_ != nullptr || !valid_object_name(name) || size == 0 || size > kMaxSharedMemory) return kInvalid;
    if (CC_FAULT(shm_open)) return kIo;
    const int err = backend_shm_open(name, size, &handle_, &data_, &created_);
    if (err != kOk) return err;
    CC_HANDLE(shared_memory, +1);
    // The size is kept because close() must give it back to the backend with the mapping. It is
    // set only on success.
    size_ = size;
    return kOk;
}

void SharedMemory::close() {
    if (handle_ != nullptr) {
        // Must run before the fields are reset below, as it needs the handle, address and size
        // together.
        backend_shm_close(handle_, data_, size_);
        CC_HANDLE(shared_memory, -1);
    }
    handle_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    created_ = false;
}

int NamedEvent::create(const char* name) {
    if (handle_ != nullptr || !valid_object_name(name)) return kInvalid;
    if (CC_FAULT(event_create)) return kIo;
    const int err = backend_event_create(name, &handle_);
    if (err == kOk) CC_HANDLE(event, +1);
    return err;
}

void NamedEvent::close() {
    if (handle_ == nullptr) return;
    backend_event_close(handle_);
    CC_HANDLE(event, -1);
    handle_ = nullptr;
}

// Works by name alone and needs no open object; no handle count changes here.
int remove_named_objects(const char* name) {
    if (!valid_object_name(name)) return kInvalid;
    return backend_remove_named_objects(name);
}

}  // namespace plat
