// Where this user's named objects live on POSIX, and whether the folder found there may be
// used: only a real folder (no link), this user's, closed to everyone else. It is made in a
// folder that only this user can make names in, so nobody else can make it first: the runtime
// folder of the login session, the one the system keeps for the user (/run/user/<euid>), or
// the home folder. Only a user who has none of them falls back to /dev/shm, where another
// user can make "cc.<euid>" first; such a folder is refused with a reason.
#include "posix/object_folder.h"
#include "posix/errors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace plat::detail::named {

namespace {

// The longest base folder taken: the folder, its file names and a message must fit.
constexpr std::size_t kMaxBaseDir = 1024;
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

// `dir`, open, when it is a folder this user owns that nobody else may make names in:
// exactly 0700 and no link itself for a runtime folder (`runtime`), else at least closed to
// writing by the group and others (a home folder, which may be reached through a link).
// -1 when it is not.
int open_own_folder(const char* dir, bool runtime) {
    if (dir == nullptr || dir[0] != '/' || std::strlen(dir) >= kMaxBaseDir) return -1;
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (runtime ? O_NOFOLLOW : 0));
    if (fd < 0) return -1;
    struct stat st;
    const bool own = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                     (runtime ? (st.st_mode & 07777) == 0700 : (st.st_mode & 022) == 0);
    if (!own) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// This user's home folder: $HOME, else the one the user database names.
const char* home_folder(char* buffer, std::size_t size) {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer, size, &found) != 0 || found == nullptr) return nullptr;
    return found->pw_dir;
}

// The host's name as a file name's part: a home folder may be shared by several machines,
// whose objects must not meet.
void host_part(char* out, std::size_t size) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "localhost");
    std::size_t n = 0;
    for (; host[n] != '\0' && n + 1 < size && n < 64; ++n) {
        const char c = host[n];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        out[n] = plain ? c : '_';
    }
    out[n] = '\0';
}

// Where the folder of the objects is made: the first base that only this user can make names
// in, open in *fd, its path in base and the folder's name in leaf. These, in this order:
// $XDG_RUNTIME_DIR and /run/user/<euid> (each when it is this user's own 0700 folder, no
// link): "cc.<euid>"; the home folder (this user's, closed to others' writing):
// ".cc.<euid>.<host>"; else /dev/shm: "cc.<euid>". -1 in *fd when even that cannot be opened.
void choose_base(int* fd, char* base, std::size_t base_size, char* leaf, std::size_t leaf_size) {
    const unsigned long uid = ::geteuid();
    std::snprintf(leaf, leaf_size, "cc.%lu", uid);
    char run_user[64];
    std::snprintf(run_user, sizeof run_user, "/run/user/%lu", uid);
    for (const char* dir :
         {static_cast<const char*>(std::getenv("XDG_RUNTIME_DIR")), static_cast<const char*>(run_user)}) {
        if ((*fd = open_own_folder(dir, true)) >= 0) {
            std::snprintf(base, base_size, "%s", dir);
            return;
        }
    }
    char entry[4096];
    const char* home = home_folder(entry, sizeof entry);
    if ((*fd = open_own_folder(home, false)) >= 0) {
        char host[72];
        host_part(host, sizeof host);
        std::snprintf(base, base_size, "%s", home);
        std::snprintf(leaf, leaf_size, ".cc.%lu.%s", uid, host);
        return;
    }
    std::snprintf(base, base_size, "%s", kSharedMemoryDir);
    *fd = ::open(kSharedMemoryDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

int open_object_folder(bool create, ObjectFolder* out) {
    int base_fd = -1;
    char base[kMaxBaseDir];
    char leaf[128];
    choose_base(&base_fd, base, sizeof base, leaf, sizeof leaf);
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
