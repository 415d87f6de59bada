// Files and paths on POSIX: Windows-style paths with each backslash turned into '/'.
#include "internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

int errno_to_error(int e) {
    switch (e) {
    case ENOENT: case ENOTDIR: return kNotFound;
    case EACCES: case EPERM: case EROFS: case ETXTBSY: case EISDIR: return kAccess;
    case EEXIST: case ENOTEMPTY: return kExists;
    case ENAMETOOLONG: case EINVAL: return kInvalid;
    default: return kIo;
    }
}

}  // namespace

int native_path(const char* path, char* out, std::size_t size) {
    if (path == nullptr || path[0] == '\0' || out == nullptr) return kInvalid;
    std::size_t n = std::strlen(path);
    if (n >= size) return kTooSmall;
    for (std::size_t i = 0; i < n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    out[n] = '\0';
    return static_cast<int>(n);
}

int windows_directory(char* out, std::size_t size) {
    const char* dir = std::getenv("WINDIR");
    if (dir == nullptr || dir[0] == '\0') dir = "/etc";
    std::size_t n = std::strlen(dir);
    while (n > 1 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) --n;
    if (out == nullptr || n >= size) return kTooSmall;
    std::memcpy(out, dir, n);
    out[n] = '\0';
    return static_cast<int>(n);
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int File::open(const char* path, OpenMode mode) {
    char native[detail::kMaxPath];
    if (fd_ != -1) return kInvalid;
    int n = native_path(path, native, sizeof native);
    if (n < 0) return n == kTooSmall ? kInvalid : n;
    if (CC_FAULT(file_open)) return kIo;
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::read_write: flags |= O_RDWR; break;
    case OpenMode::create: flags |= O_RDWR | O_CREAT; break;
    }
    if (mode != OpenMode::read) {
        // Windows refuses to write a file marked read-only, whoever asks; root here would
        // not be refused, so check the owner's write bit first.
        struct stat st;
        if (::stat(native, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
            return kAccess;
    }
    int fd;
    do {
        // A new file is the user's alone: photos, captures and keys are personal or secret.
        // An existing file keeps its mode (O_CREAT does not touch it).
        fd = ::open(native, flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno_to_error(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kAccess;  // Windows will not open a folder as a file either
    }
    if (mode == OpenMode::create && ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        return errno_to_error(e);
    }
    fd_ = fd;
    CC_HANDLE(file, +1);
    return kOk;
}

int File::create_new(const char* path) {
    char native[detail::kMaxPath];
    if (fd_ != -1) return kInvalid;
    int n = native_path(path, native, sizeof native);
    if (n < 0) return n == kTooSmall ? kInvalid : n;
    if (CC_FAULT(file_open)) return kIo;
    // O_EXCL fails on anything at the path, a dangling symbolic link included; O_NOFOLLOW
    // says the same for the last component in case a system ignores that.
    int fd;
    do {
        fd = ::open(native, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ELOOP ? kExists : errno_to_error(errno);
    fd_ = fd;
    CC_HANDLE(file, +1);
    return kOk;
}

std::ptrdiff_t File::read(void* buffer, std::size_t count) {
    if (fd_ == -1 || (buffer == nullptr && count > 0)) return kInvalid;
    if (CC_FAULT(file_read)) return kIo;
    ssize_t r;
    do {
        r = ::read(static_cast<int>(fd_), buffer, count);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? errno_to_error(errno) : r;
}

std::ptrdiff_t File::write(const void* data, std::size_t count) {
    if (fd_ == -1 || (data == nullptr && count > 0)) return kInvalid;
    if (CC_FAULT(file_write)) return kIo;
    std::size_t done = 0;
    const char* p = static_cast<const char*>(data);
    while (done < count) {
        ssize_t w = ::write(static_cast<int>(fd_), p + done, count - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return done > 0 ? static_cast<std::ptrdiff_t>(done) : errno_to_error(errno);
        if (w == 0) break;
        done += static_cast<std::size_t>(w);
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::int64_t File::length() const {
    if (fd_ == -1) return kInvalid;
    if (CC_FAULT(file_length)) return kIo;
    struct stat st;
    if (::fstat(static_cast<int>(fd_), &st) != 0) return kIo;
    return st.st_size;
}

int File::close() {
    if (fd_ == -1) return kOk;
    int r = ::close(static_cast<int>(fd_));
    fd_ = -1;
    CC_HANDLE(file, -1);
    return r == 0 ? kOk : kIo;
}

int delete_file(const char* path) {
    char native[detail::kMaxPath];
    int n = native_path(path, native, sizeof native);
    if (n < 0) return kInvalid;
    if (CC_FAULT(file_delete)) return kAccess;
    struct stat st;
    if (::lstat(native, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return kAccess;  // DeleteFileA refuses folders
        if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return kAccess;  // read-only
    }
    return ::unlink(native) == 0 ? kOk : errno_to_error(errno);
}

int remove_path(const char* path) {
    char native[detail::kMaxPath];
    int n = native_path(path, native, sizeof native);
    if (n < 0) return kInvalid;
    if (CC_FAULT(file_remove)) return kAccess;
    struct stat st;
    if (::lstat(native, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        return kAccess;  // as on Windows, a read-only file stays
    return std::remove(native) == 0 ? kOk : errno_to_error(errno);
}

int replace_file(const char* from, const char* to) {
    char native_from[detail::kMaxPath], native_to[detail::kMaxPath];
    if (native_path(from, native_from, sizeof native_from) < 0 || native_path(to, native_to, sizeof native_to) < 0)
        return kInvalid;
    if (CC_FAULT(file_rename)) return kAccess;
    struct stat st;
    if (::lstat(native_to, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        return kAccess;  // as on Windows, a read-only file is not replaced
    return ::rename(native_from, native_to) == 0 ? kOk : errno_to_error(errno);
}

int set_read_only(const char* path, bool on) {
    char native[detail::kMaxPath];
    int n = native_path(path, native, sizeof native);
    if (n < 0) return kInvalid;
    struct stat st;
    if (::stat(native, &st) != 0) return errno_to_error(errno);
    mode_t mode = on ? (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                     : (st.st_mode | S_IWUSR);
    return ::chmod(native, mode & 07777) == 0 ? kOk : errno_to_error(errno);
}

int append_file(const char* path, const void* data, std::size_t count) {
    char native[detail::kMaxPath];
    int n = native_path(path, native, sizeof native);
    if (n < 0 || (data == nullptr && count > 0)) return kInvalid;
    if (CC_FAULT(file_append)) return kIo;
    struct stat st;
    if (::stat(native, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        return kAccess;  // as on Windows, a read-only file is not written
    int fd;
    do {
        fd = ::open(native, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno_to_error(errno);
    ssize_t w;
    do {
        w = ::write(fd, data, count);
    } while (w < 0 && errno == EINTR);
    int err = w < 0 ? errno_to_error(errno) : (static_cast<std::size_t>(w) == count ? kOk : kIo);
    if (::close(fd) != 0 && err == kOk) err = kIo;
    return err;
}

int create_folder(const char* path) {
    char native[detail::kMaxPath];
    int n = native_path(path, native, sizeof native);
    if (n < 0) return kInvalid;
    if (CC_FAULT(folder_create)) return kAccess;
    return ::mkdir(native, 0700) == 0 ? kOk : errno_to_error(errno);  // as its files: the user's alone
}

}  // namespace plat
