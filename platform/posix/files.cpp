// Files and paths on POSIX: Windows-style paths with each backslash turned into '/'.
#include "internal.h"
#include "posix/errors.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

using detail::errno_to_error;

namespace {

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

// Opens the folder that holds the last segment of `name` below `folder`, following no link
// in name: the folder's descriptor, and the last segment in `leaf`. The folder itself is
// configuration and may be reached through links.
int open_parent(const char* folder, const char* name, int* dir_out, char* leaf, std::size_t leaf_size) {
    int dir = open_retrying(Native(folder).text, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir < 0) return errno_to_error(errno);
    const char* p = name;
    for (;;) {
        const std::size_t n = std::strcspn(p, "/\\");
        if (n == 0 || n >= leaf_size) {
            ::close(dir);
            return kInvalid;
        }
        std::memcpy(leaf, p, n);
        leaf[n] = '\0';
        if (p[n] == '\0') {
            *dir_out = dir;
            return kOk;
        }
        int next;
        do {
            next = ::openat(dir, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (next < 0 && errno == EINTR);
        const int e = errno;
        ::close(dir);
        if (next < 0) return e == ELOOP || e == ENOTDIR ? kNotPlain : errno_to_error(e);
        dir = next;
        p += n + 1;
    }
}

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.write_time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace

WindowsDirectoryOrigin windows_directory_origin() {
    const char* dir = std::getenv("WINDIR");
    return dir == nullptr || dir[0] == '\0' ? WindowsDirectoryOrigin::fallback : WindowsDirectoryOrigin::environment;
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

int backend_file_open_plain(const char* folder, const char* name, OpenMode mode, std::intptr_t* fd_out) {
    int dir = -1;
    char leaf[NAME_MAX + 1];
    int err = open_parent(folder, name, &dir, leaf, sizeof leaf);
    if (err != kOk) return err;
    // Looked at before it is opened: opening a FIFO or a device can wait or act.
    struct stat before;
    if (::fstatat(dir, leaf, &before, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno_to_error(errno);
    } else if (!S_ISREG(before.st_mode)) {
        err = kNotPlain;
    } else if (mode != OpenMode::read && is_read_only(before)) {
        err = kAccess;  // as on Windows
    }
    if (err != kOk) {
        ::close(dir);
        return err;
    }
    const int access = mode == OpenMode::read ? O_RDONLY : O_RDWR;
    int fd;
    do {
        fd = ::openat(dir, leaf, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const int e = errno;
    ::close(dir);
    if (fd < 0) return e == ELOOP ? kNotPlain : errno_to_error(e);
    // Swapped for something else between the look and the open: not what was looked at.
    struct stat after;
    if (::fstat(fd, &after) != 0 || !S_ISREG(after.st_mode) || after.st_ino != before.st_ino ||
        after.st_dev != before.st_dev) {
        ::close(fd);
        return kNotPlain;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *fd_out = fd;
    return kOk;
}

int backend_file_create_new_plain(const char* folder, const char* name, std::intptr_t* fd_out) {
    int dir = -1;
    char leaf[NAME_MAX + 1];
    const int err = open_parent(folder, name, &dir, leaf, sizeof leaf);
    if (err != kOk) return err;
    // As create_new, in the folder reached without a link.
    int fd;
    do {
        fd = ::openat(dir, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    const int e = errno;
    ::close(dir);
    if (fd < 0) return e == ELOOP ? kExists : errno_to_error(e);
    *fd_out = fd;
    return kOk;
}

int backend_file_identity(std::intptr_t fd, FileIdentity* out) {
    struct stat st;
    if (::fstat(static_cast<int>(fd), &st) != 0) return kIo;
    *out = identity_of(st);
    return kOk;
}

int backend_file_rewind(std::intptr_t fd) {
    return ::lseek(static_cast<int>(fd), 0, SEEK_SET) == 0 ? kOk : errno_to_error(errno);
}

int backend_delete_file_if_same(const char* folder, const char* name, const FileIdentity& id) {
    int dir = -1;
    char leaf[NAME_MAX + 1];
    int err = open_parent(folder, name, &dir, leaf, sizeof leaf);
    if (err != kOk) return err;
    struct stat st;
    if (::fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno_to_error(errno);
    } else if (!S_ISREG(st.st_mode) || !(identity_of(st) == id)) {
        err = kChanged;
    } else if (is_read_only(st)) {
        err = kAccess;  // DeleteFileA refuses read-only files
    } else if (::unlinkat(dir, leaf, 0) != 0) {
        err = errno_to_error(errno);
    }
    ::close(dir);
    return err;
}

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

int backend_replace_file_plain(const char* folder, const char* from, const char* to) {
    int from_dir = -1, to_dir = -1;
    char from_leaf[NAME_MAX + 1], to_leaf[NAME_MAX + 1];
    int err = open_parent(folder, from, &from_dir, from_leaf, sizeof from_leaf);
    if (err != kOk) return err;
    err = open_parent(folder, to, &to_dir, to_leaf, sizeof to_leaf);
    if (err != kOk) {
        ::close(from_dir);
        return err;
    }
    struct stat st;
    if (::fstatat(to_dir, to_leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && is_read_only(st)) {
        err = kAccess;  // as on Windows, not replaced
    } else if (::renameat(from_dir, from_leaf, to_dir, to_leaf) != 0) {
        err = errno_to_error(errno);
    }
    ::close(from_dir);
    ::close(to_dir);
    return err;
}

int backend_remove_file_plain(const char* folder, const char* name) {
    int dir = -1;
    char leaf[NAME_MAX + 1];
    int err = open_parent(folder, name, &dir, leaf, sizeof leaf);
    if (err != kOk) return err;
    struct stat st;
    if (::fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno_to_error(errno);
    } else if (S_ISDIR(st.st_mode) || is_read_only(st)) {
        err = kAccess;  // as DeleteFileA: no folder, no read-only file
    } else if (::unlinkat(dir, leaf, 0) != 0) {
        err = errno_to_error(errno);
    }
    ::close(dir);
    return err;
}

int backend_set_read_only(const char* path, bool on) {
    const Native native(path);
    struct stat st;
    if (::stat(native.text, &st) != 0) return errno_to_error(errno);
    mode_t mode = on ? (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
    return ::chmod(native.text, mode & 07777) == 0 ? kOk : errno_to_error(errno);
}

namespace {

// The file appended to last, held open: Quenda appends to its log after every exchange, and
// opening, checking and closing it each time cost three system calls (a few microseconds in
// a virtual machine) more than asking whether its path still names that very file. Shared
// by the threads that append.
struct KeptAppend {
    std::mutex lock;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    char path[kMaxPath] = {};  // as given to open, resolved against the current folder

    void forget() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        path[0] = '\0';
    }
};

KeptAppend& kept_append() {
    static KeptAppend k;  // nothing in it needs destroying: appends at exit still find it
    return k;
}

int write_whole(int fd, const void* data, std::size_t count) {
    ssize_t w;
    do {
        w = ::write(fd, data, count);
    } while (w < 0 && errno == EINTR);
    return w < 0 ? errno_to_error(errno) : (static_cast<std::size_t>(w) == count ? kOk : kIo);
}

}  // namespace

int backend_append_file(const char* path, const void* data, std::size_t count) {
    const Native native(path);
    KeptAppend& k = kept_append();
    std::lock_guard<std::mutex> hold(k.lock);
    if (k.fd >= 0 && std::strcmp(k.path, native.text) == 0) {
        // The checks below, made on the path: it names the file held open (the descriptor
        // keeps its inode from being reused), still plain and writable. Otherwise, whether a
        // link, a FIFO, another file or none stands there now, the file is opened afresh.
        struct stat st;
        if (::fstatat(AT_FDCWD, native.text, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == k.dev &&
            st.st_ino == k.ino && S_ISREG(st.st_mode) && !is_read_only(st)) {
            const int err = write_whole(k.fd, data, count);
            if (err != kOk) k.forget();
            return err;
        }
    }
    k.forget();
    // The log lies in the current folder, where someone else may have put a link or a FIFO
    // under its name: a link is not followed (ELOOP), a FIFO is not waited on (ENXIO with
    // no reader; refused below with one), another user's file is not written to. A new file
    // is the user's alone.
    const int fd =
        open_retrying(native.text, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        const int err = errno_to_error(e);
        return e == ELOOP || e == ENXIO ? kNotPlain : err;
    }
    struct stat st;
    int refused = kOk;
    if (::fstat(fd, &st) != 0) refused = errno_to_error(errno);
    else if (!S_ISREG(st.st_mode)) refused = kNotPlain;
    else if (is_read_only(st)) refused = kAccess;  // as on Windows, a read-only file is not written
    else if (st.st_uid != ::geteuid()) {
        // Another user's file (root's too, or root meeting a user's): lines appended there
        // would speak in that user's name, and the owner decides what becomes of them.
        char text[96];
        std::snprintf(text, sizeof text, "the file belongs to another user (uid %lu)",
                      static_cast<unsigned long>(st.st_uid));
        note_os_text(text);
        refused = kAccess;
    }
    if (refused != kOk) {
        ::close(fd);
        return refused;
    }
    const int err = write_whole(fd, data, count);
    if (err != kOk) {
        ::close(fd);
        return err;
    }
    k.fd = fd;
    k.dev = st.st_dev;
    k.ino = st.st_ino;
    std::snprintf(k.path, sizeof k.path, "%s", native.text);
    return kOk;
}

int backend_create_folder(const char* path) {
    // As its files: the user's alone.
    return ::mkdir(Native(path).text, 0700) == 0 ? kOk : errno_to_error(errno);
}

int backend_path_kind(const char* path, PathKind* out) {
    struct stat st;
    if (::lstat(Native(path).text, &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return errno_to_error(errno);
        *out = PathKind::missing;
        return kOk;
    }
    *out = S_ISLNK(st.st_mode)   ? PathKind::link
           : S_ISDIR(st.st_mode) ? PathKind::folder
           : S_ISREG(st.st_mode) ? PathKind::file
                                 : PathKind::other;
    return kOk;
}

}  // namespace detail
}  // namespace plat
