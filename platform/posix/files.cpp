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

// A checked path (detail::valid_path) in the system's form; it always fits.
struct Native {
    explicit Native(const char* path) { native_path(path, text, sizeof text); }
    char text[detail::kMaxPath];
};

// Windows refuses to write, replace or delete a file marked read-only, whoever asks; root
// here would not be refused, so the owner's write bit is checked first.
bool is_read_only(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// stat follows a link at the path, lstat does not.
bool read_only_file(const char* native, bool follow_link) {
    struct stat st;
    const int r = follow_link ? ::stat(native, &st) : ::lstat(native, &st);
    return r == 0 && is_read_only(st);
}

// open(2), again when a signal cut it short: the descriptor, or -1 with errno set.
int open_retrying(const char* native, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(native, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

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

namespace detail {

int backend_file_open(const char* path, OpenMode mode, std::intptr_t* fd_out) {
    const Native native(path);
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::read_write: flags |= O_RDWR; break;
    case OpenMode::create: flags |= O_RDWR | O_CREAT; break;
    }
    if (mode != OpenMode::read && read_only_file(native.text, true)) return kAccess;
    // A new file is the user's alone: photos, captures and keys are personal or secret.
    // An existing file keeps its mode (O_CREAT does not touch it).
    const int fd = open_retrying(native.text, flags, 0600);
    if (fd < 0) return errno_to_error(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kAccess;  // Windows will not open a folder as a file either
    }
    if (mode == OpenMode::create && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        return errno_to_error(e);
    }
    *fd_out = fd;
    return kOk;
}

int backend_file_create_new(const char* path, std::intptr_t* fd_out) {
    // O_EXCL fails on anything at the path, a dangling symbolic link included; O_NOFOLLOW
    // says the same for the last component in case a system ignores that.
    const int fd = open_retrying(Native(path).text, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ELOOP ? kExists : errno_to_error(errno);
    *fd_out = fd;
    return kOk;
}

std::ptrdiff_t backend_file_read(std::intptr_t fd, void* buffer, std::size_t count) {
    ssize_t r;
    do {
        r = ::read(static_cast<int>(fd), buffer, count);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? errno_to_error(errno) : r;
}

std::ptrdiff_t backend_file_write(std::intptr_t fd, const void* data, std::size_t count) {
    std::size_t done = 0;
    const char* p = static_cast<const char*>(data);
    while (done < count) {
        ssize_t w = ::write(static_cast<int>(fd), p + done, count - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return done > 0 ? static_cast<std::ptrdiff_t>(done) : errno_to_error(errno);
        if (w == 0) break;
        done += static_cast<std::size_t>(w);
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::int64_t backend_file_length(std::intptr_t fd) {
    struct stat st;
    if (::fstat(static_cast<int>(fd), &st) != 0) return kIo;
    return st.st_size;
}

int backend_file_close(std::intptr_t fd) { return ::close(static_cast<int>(fd)) == 0 ? kOk : kIo; }

int backend_delete_file(const char* path) {
    const Native native(path);
    struct stat st;
    if (::lstat(native.text, &st) == 0 && (S_ISDIR(st.st_mode) || is_read_only(st)))
        return kAccess;  // DeleteFileA refuses folders and read-only files
    return ::unlink(native.text) == 0 ? kOk : errno_to_error(errno);
}

int backend_remove_path(const char* path) {
    const Native native(path);
    if (read_only_file(native.text, false)) return kAccess;  // as on Windows, a read-only file stays
    return std::remove(native.text) == 0 ? kOk : errno_to_error(errno);
}

int backend_replace_file(const char* from, const char* to) {
    const Native native_from(from), native_to(to);
    if (read_only_file(native_to.text, false)) return kAccess;  // as on Windows, not replaced
    return ::rename(native_from.text, native_to.text) == 0 ? kOk : errno_to_error(errno);
}

int backend_set_read_only(const char* path, bool on) {
    const Native native(path);
    struct stat st;
    if (::stat(native.text, &st) != 0) return errno_to_error(errno);
    mode_t mode = on ? (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                     : (st.st_mode | S_IWUSR);
    return ::chmod(native.text, mode & 07777) == 0 ? kOk : errno_to_error(errno);
}

int backend_append_file(const char* path, const void* data, std::size_t count) {
    // The log lies in the current folder, where someone else may have put a link or a FIFO
    // under its name: a link is not followed (ELOOP), a FIFO is not waited on (ENXIO with
    // no reader; refused below with one). A new file is the user's alone.
    const int fd = open_retrying(Native(path).text, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                 0600);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? kAccess : errno_to_error(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || is_read_only(st)) {
        ::close(fd);
        return kAccess;  // as on Windows, a read-only file is not written
    }
    ssize_t w;
    do {
        w = ::write(fd, data, count);
    } while (w < 0 && errno == EINTR);
    int err = w < 0 ? errno_to_error(errno) : (static_cast<std::size_t>(w) == count ? kOk : kIo);
    if (::close(fd) != 0 && err == kOk) err = kIo;
    return err;
}

int backend_create_folder(const char* path) {
    // As its files: the user's alone.
    return ::mkdir(Native(path).text, 0700) == 0 ? kOk : errno_to_error(errno);
}

}  // namespace detail
}  // namespace plat
