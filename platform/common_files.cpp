// Files and paths: the checks, fault points and handle counts of both backends
// (platform/posix/files.cpp, platform/win32/files.cpp).
#include "common.h"

#include <cstring>

namespace plat {

using namespace detail;

namespace detail {

// A path of exactly kMaxPath characters is refused: the longest accepted one has kMaxPath - 1,
// which leaves room for the terminating null in a buffer of kMaxPath bytes.
bool valid_path(const char* path) { return path != nullptr && path[0] != '\0' && std::strlen(path) < kMaxPath; }

}  // namespace detail

namespace {

// A folder and a name in it that together still make a path.
bool valid_pair(const char* folder, const char* name) {
    // The 1 stands for the separator between the two parts. A folder of 10 characters and a name
    // of 5 join to 16, and that sum must stay below kMaxPath so the null still fits.
    return valid_path(folder) && valid_path(name) && std::strlen(folder) + std::strlen(name) + 1 < kMaxPath;
}

}  // namespace

// Returns the length written, without the null, in the same int that carries the error codes. On
// failure nothing is written to out, so the caller must check the result before using the buffer.
int native_path(const char* path, char* out, std::size_t size) {
    if (path == nullptr || path[0] == '\0' || out == nullptr) return kInvalid;
    const std::size_t n = std::strlen(path);
    // Equal is too small as well, because the null needs its own byte: a path of 3 characters
    // needs a size of at least 4.
    if (n >= size) return kTooSmall;
    // Only backslashes are turned into the platform's separator. A forward slash is copied as it
    // stands.
    for (std::size_t i = 0; i < n; ++i) out[i] = path[i] == '\\' ? kPathSeparator : path[i];
    out[n] = '\0';
    return static_cast<int>(n);
}

// Takes over the other file's descriptor after closing the one held here, which would otherwise
// leak. The result of that close is dropped, so a caller who needs it must call close() first.
// Without the self check, assigning a file to itself would close it.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        // Only one object may own the descriptor; if the other kept it, both would close it.
        other.fd_ = -1;
    }
    return *this;
}

// An object that already holds a file is refused, since opening over it would lose the old
// descriptor. Arguments are checked before the fault point, so a bad call gives kInvalid even
// while a fault is set.
int File::open(const char* path, OpenMode mode) {
    if (fd_ != -1 || !valid_path(path)) return kInvalid;
    if (CC_FAULT(file_open)) return kIo;
    const int err = backend_file_open(path, mode, &fd_);
    // Counted only on success, to pair with the single -1 in close(). A failed open must leave the
    // count alone.
    if (err == kOk) CC_HANDLE(file, +1);
    return err;
}

int File::create_new(const char* path) {
    if (fd_ != -1 || !valid_path(path)) return kInvalid;
    if (CC_FAULT(file_open)) return kIo;
    const int err = backend_file_create_new(path, &fd_);
    if (err == kOk) CC_HANDLE(file, +1);
    return err;
}

// The create mode is refused here; a new file in a folder goes through create_new_plain. Folder
// and name are passed on separately, not joined, so the backend can treat each on its own.
int File::open_plain(const char* folder, const char* name, OpenMode mode) {
    if (fd_ != -1 || !valid_path(folder) || !valid_path(name) || mode == OpenMode::create) return kInvalid;
    if (std::strlen(folder) + std::strlen(name) + 1 >= kMaxPath) return kInvalid;
    if (CC_FAULT(file_open)) return kIo;
    const int err = backend_file_open_plain(folder, name, mode, &fd_);
    if (err == kOk) CC_HANDLE(file, +1);
    return err;
}

int File::create_new_plain(const char* folder, const char* name) {
    if (fd_ != -1 || !valid_pair(folder, name)) return kInvalid;
    if (CC_FAULT(file_open)) return kIo;
    const int err = backend_file_create_new_plain(folder, name, &fd_);
    if (err == kOk) CC_HANDLE(file, +1);
    return err;
}

int File::identity(FileIdentity* out) const {
    if (fd_ == -1 || out == nullptr) return kInvalid;
    return backend_file_identity(fd_, out);
}

int File::rewind() {
    if (fd_ == -1) return kInvalid;
    return backend_file_rewind(fd_);
}

// A null buffer is accepted only with a count of zero, and such a call still reaches the backend.
// The result carries either a byte count or an error code, so test it before using it as a length.
std::ptrdiff_t File::read(void* buffer, std::size_t count) {
    if (fd_ == -1 || (buffer == nullptr && count > 0)) return kInvalid;
    if (CC_FAULT(file_read)) return kIo;
    return backend_file_read(fd_, buffer, count);
}

std::ptrdiff_t File::write(const void* data, std::size_t count) {
    if (fd_ == -1 || (data == nullptr && count > 0)) return kInvalid;
    if (CC_FAULT(file_write)) return kIo;
    return backend_file_write(fd_, data, count);
}

std::int64_t File::length() const {
    if (fd_ == -1) return kInvalid;
    if (CC_FAULT(file_length)) return kIo;
    return backend_file_length(fd_);
}

// Closing an empty object succeeds, so it may be called repeatedly.
int File::close() {
    if (fd_ == -1) return kOk;
    const int err = backend_file_close(fd_);
    // The descriptor is forgotten even when the backend reports an error: the close is not tried
    // again, and the handle is counted down once.
    fd_ = -1;
    CC_HANDLE(file, -1);
    return err;
}

int delete_file(const char* path) {
    if (!valid_path(path)) return kInvalid;
    if (CC_FAULT(file_delete)) return kAccess;
    return backend_delete_file(path);
}

// The identity is handed to the backend with the name, so the comparison belongs to the delete
// itself rather than to a separate earlier call.
int delete_file_if_same(const char* folder, const char* name, const FileIdentity& id) {
    if (!valid_path(folder) || !valid_path(name)) return kInvalid;
    if (std::strlen(folder) + std::strlen(name) + 1 >= kMaxPath) return kInvalid;
    if (CC_FAULT(file_delete)) return kAccess;
    return backend_delete_file_if_same(folder, name, id);
}

int remove_path(const char* path) {
    if (!valid_path(path)) return kInvalid;
    if (CC_FAULT(file_remove)) return kAccess;
    return backend_remove_path(path);
}

int replace_file(const char* from, const char* to) {
    if (!valid_path(from) || !valid_path(to)) return kInvalid;
    if (CC_FAULT(file_rename)) return kAccess;
    return backend_replace_file(from, to);
}

// Both names are checked against the one folder, as either joined path could be too long on its
// own.
int replace_file_plain(const char* folder, const char* from, const char* to) {
    if (!valid_pair(folder, from) || !valid_pair(folder, to)) return kInvalid;
    if (CC_FAULT(file_rename)) return kAccess;
    return backend_replace_file_plain(folder, from, to);
}

int remove_file_plain(const char* folder, const char* name) {
    if (!valid_pair(folder, name)) return kInvalid;
    if (CC_FAULT(file_remove)) return kAccess;
    return backend_remove_file_plain(folder, name);
}

int set_read_only(const char* path, bool on) {
    if (!valid_path(path)) return kInvalid;
    return backend_set_read_only(path, on);
}

int append_file(const char* path, const void* data, std::size_t count) {
    if (!valid_path(path) || (data == nullptr && count > 0)) return kInvalid;
    if (CC_FAULT(file_append)) return kIo;
    return backend_append_file(path, data, count);
}

int path_kind(const char* path, PathKind* out) {
    if (!valid_path(path) || out == nullptr) return kInvalid;
    return backend_path_kind(path, out);
}

int create_folder(const char* path) {
    if (!valid_path(path)) return kInvalid;
    if (CC_FAULT(folder_create)) return kAccess;
    return backend_create_folder(path);
}

}  // namespace plat
