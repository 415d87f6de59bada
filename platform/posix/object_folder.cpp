// Where this user's named objects live on POSIX, and whether the folder found there may be
// used: only a real folder (no link), this user's, closed to everyone else. Another local
// user could make "/dev/shm/cc.<euid>" first; such a folder is refused with a reason.
#include "posix/object_folder.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace plat::detail::named {

int errno_to_error(int e) {
    detail::note_os_error(e);
    switch (e) {
    case ENOENT: return kNotFound;
    case EACCES:
    case EPERM: return kAccess;
    case ENAMETOOLONG:
    case EINVAL: return kInvalid;
    default: return kIo;
    }
}

namespace {

// The longest $XDG_RUNTIME_DIR taken: the folder, its file names and a message must fit.
constexpr std::size_t kMaxRuntimeDir = 1024;
constexpr const char* kSharedMemoryDir = "/dev/shm";

}  // namespace

void say_why(const char* fmt, ...) {
    char line[kMaxPath + 256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "%s\n", line);
    note_os_text(line);
}

namespace {

// Says why the objects' folder at `path` is not used: start-up then fails with this reason.
int refuse_folder(const char* path, int err, const char* why) {
    say_why("named objects folder %s refused: %s; remove it, or have its owner remove it", path, why);
    return err;
}

// Says why the system would not do a step with the objects' folder (error number e).
int fail_folder(const char* path, const char* step, int e) {
    const int err = errno_to_error(e);
    say_why("named objects folder %s cannot be %s: %s", path, step, std::strerror(e));
    return err;
}

// $XDG_RUNTIME_DIR, open, when it names this user's own folder with mode 0700 (the link
// itself, were it one, is not followed). -1 when it is unset or not such a folder: the
// objects then live under /dev/shm, as for a process that has no login session.
int open_runtime_dir(const char** path) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr || dir[0] != '/' || std::strlen(dir) >= kMaxRuntimeDir) return -1;
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        ::close(fd);
        return -1;
    }
    *path = dir;
    return fd;
}

}  // namespace

int open_object_folder(bool create, ObjectFolder* out) {
    const char* base = kSharedMemoryDir;
    int base_fd = open_runtime_dir(&base);
    if (base_fd < 0) base_fd = ::open(kSharedMemoryDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "cc.%lu", static_cast<unsigned long>(::geteuid()));
    std::snprintf(out->path, sizeof out->path, "%s/%s", base, leaf);
    if (base_fd < 0) {
        const int e = errno;
        const int err = errno_to_error(e);
        say_why("named objects folder %s cannot be made: %s cannot be opened (%s)", out->path, base, std::strerror(e));
        return err;
    }
    bool made = false;
    if (create) {
        made = ::mkdirat(base_fd, leaf, 0700) == 0;
        if (!made && errno != EEXIST) {
            const int e = errno;
            ::close(base_fd);
            const int err = errno_to_error(e);
            say_why("named objects folder %s cannot be made: %s", out->path, std::strerror(e));
            return err;
        }
    }
    out->fd = ::openat(base_fd, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    struct stat st;
    // Linux says ENOTDIR, not ELOOP, for a link there when a folder is asked for.
    const bool link = out->fd < 0 && ::fstatat(base_fd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    ::close(base_fd);
    if (out->fd < 0) {
        if (e == ENOENT && !create) return errno_to_error(e);
        if (link) return refuse_folder(out->path, kAccess, "it is a symbolic link");
        if (e == ENOTDIR) return refuse_folder(out->path, kAccess, "it is not a folder");
        return refuse_folder(out->path, errno_to_error(e), std::strerror(e));
    }
    if (::fstat(out->fd, &st) != 0) return fail_folder(out->path, "examined", errno);
    char why[96];
    if (st.st_uid != ::geteuid()) {
        std::snprintf(why, sizeof why, "it belongs to uid %lu, not to this user (uid %lu)",
                      static_cast<unsigned long>(st.st_uid), static_cast<unsigned long>(::geteuid()));
        return refuse_folder(out->path, kAccess, why);
    }
    if ((st.st_mode & 077) != 0) {
        std::snprintf(why, sizeof why, "its mode is %04lo: it is open to other users, 0700 belongs",
                      static_cast<unsigned long>(st.st_mode & 07777));
        return refuse_folder(out->path, kAccess, why);
    }
    // A umask may have taken the owner's own rights from a folder just made.
    if (made && (st.st_mode & 0700) != 0700 && ::fchmod(out->fd, 0700) != 0)
        return fail_folder(out->path, "made 0700", errno);
    return kOk;
}

}  // namespace plat::detail::named
