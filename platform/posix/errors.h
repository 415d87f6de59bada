// The POSIX backend's one table from a system error number to the layer's error value.
#ifndef CC_PLATFORM_POSIX_ERRORS_H
#define CC_PLATFORM_POSIX_ERRORS_H

namespace plat::detail {

/* The layer's value for errno value e, noted first for last_os_error. Every call of the
 * backend maps its errno here, so one cause gives one value whichever service meets it,
 * and the value Windows gives for that cause. Each number is read by its general meaning; a
 * call that gives one a narrower meaning says so before it comes here (ELOOP under
 * O_NOFOLLOW: a link stands at the path). */
int errno_to_error(int e);

/* The same for a socket call: on a blocking socket with a time-out set, EAGAIN is that
 * time-out expiring (Windows: WSAETIMEDOUT). */
int socket_errno_to_error(int e);

}  // namespace plat::detail

#endif
