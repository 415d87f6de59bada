// The folder of this user's named objects on POSIX, and how a refusal is said: the part of
// the named-object backend that decides where the objects live and whether what stands there
// may be used (see named.cpp for the objects themselves).
#ifndef CC_PLATFORM_POSIX_OBJECT_FOLDER_H
#define CC_PLATFORM_POSIX_OBJECT_FOLDER_H

#include "internal.h"

#include <unistd.h>

namespace plat::detail::named {

/* Says on standard error why a named object or its folder cannot be used, and keeps the
 * same words as the failure's reason (last_os_error), which start-up failures report. */
__attribute__((format(printf, 1, 2))) void say_why(const char* fmt, ...);

/* The folder of this user's named objects, open for the *at() calls, and its path for the
 * messages. Closed when it goes. */
struct ObjectFolder {
    ObjectFolder() = default;
    ~ObjectFolder() {
        if (fd >= 0) ::close(fd);
    }
    ObjectFolder(const ObjectFolder&) = delete;
    ObjectFolder& operator=(const ObjectFolder&) = delete;

    int fd = -1;
    char path[kMaxPath] = {};
};

/* The folder of this user's objects, in the first of these that only this user can make
 * names in: "cc.<euid>" in $XDG_RUNTIME_DIR, else in /run/user/<euid> (each when it is this
 * user's own 0700 folder, no link), else ".cc.<euid>.<host>" in the home folder ($HOME, else
 * the user database's; when it is this user's and closed to others' writing); only without
 * any of them "cc.<euid>" in /dev/shm. Made 0700 when it is missing and `create` is set, then
 * opened without following a link and checked: this user's, and no access for the group or
 * others. kOk; kNotFound (missing, not created); kAccess (refused, said on standard error);
 * or the error. */
int open_object_folder(bool create, ObjectFolder* out);

}  // namespace plat::detail::named

#endif
