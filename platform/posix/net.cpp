// IPv4 TCP sockets on POSIX (BSD sockets).
#include "internal.h"
#include "posix/errors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace plat {

using detail::set_net_error;

namespace {

int fail() { return set_net_error(detail::socket_errno_to_error(errno)); }

int fd_of(Socket s) { return static_cast<int>(s); }

// Polls one descriptor for `events` until they come or timeout_ms has passed (kWaitForever:
// no limit), through signals and through waits longer than one poll takes. Returns poll's
// count (*revents filled), 0 when the time ran out, or -1 with errno set.
int poll_until(int fd, short events, unsigned timeout_ms, short* revents) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int wait = -1;
        if (timeout_ms != kWaitForever) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
            const long long left = static_cast<long long>(timeout_ms) - spent;
            wait = left > 0 ? (left > INT_MAX ? INT_MAX : static_cast<int>(left)) : 0;
        }
        struct pollfd p = {fd, events, 0};
        const int r = ::poll(&p, 1, wait);
        if (r > 0) {
            *revents = p.revents;
            return r;
        }
        if (r == 0) {
            if (wait == -1 || wait == INT_MAX) continue;  // only a slice of the wait has passed
            return 0;
        }
        if (errno != EINTR) return -1;
    }
}

int set_timeout(Socket s, int option, unsigned ms) {
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (::setsockopt(fd_of(s), SOL_SOCKET, option, &tv, sizeof tv) != 0) return fail();
    return kOk;
}

}  // namespace

int net_start() { return kOk; }

namespace detail {

int backend_tcp_socket(Socket* out) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return fail();
    *out = fd;
    return kOk;
}

int backend_set_recv_timeout(Socket s, unsigned ms) { return set_timeout(s, SO_RCVTIMEO, ms); }
int backend_set_send_timeout(Socket s, unsigned ms) { return set_timeout(s, SO_SNDTIMEO, ms); }

std::ptrdiff_t backend_tcp_send(Socket s, const void* data, std::size_t count) {
    ssize_t r;
    do {
        r = ::send(fd_of(s), data, count, MSG_NOSIGNAL);  // a closed peer is an error, not SIGPIPE
    } while (r < 0 && errno == EINTR);
    return r < 0 ? fail() : r;
}

std::ptrdiff_t backend_tcp_recv(Socket s, void* buffer, std::size_t count) {
    ssize_t r;
    do {
        r = ::recv(fd_of(s), buffer, count, 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? fail() : r;
}

int backend_wait_readable(Socket s, unsigned timeout_ms) {
    // poll, not select: select cannot watch descriptors above FD_SETSIZE.
    short revents = 0;
    const int r = poll_until(fd_of(s), POLLIN, timeout_ms, &revents);
    if (r < 0) return fail();
    if (r == 0) return 0;
    if (revents & POLLNVAL) return set_net_error(kInvalid);
    return 1;  // data, end of stream or an error: the next recv tells
}

int backend_tcp_shutdown(Socket s, Shut how) {
    int h = how == Shut::receive ? SHUT_RD : how == Shut::send ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(fd_of(s), h) == 0 ? kOk : fail();
}

void backend_tcp_close(Socket s) { ::close(fd_of(s)); }

int backend_tcp_local_port(Socket s, std::uint16_t* port) {
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    if (::getsockname(fd_of(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail();
    *port = ntohs(a.sin_port);
    return kOk;
}

int backend_tcp_accept(Socket listener, Socket* out) {
    int fd;
    do {
        fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail();
    *out = fd;
    return kOk;
}

int backend_tcp_peer_address(Socket s, std::uint32_t* network_order) {
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    if (::getpeername(fd_of(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail();
    if (a.sin_family != AF_INET) return set_net_error(kIo);
    *network_order = a.sin_addr.s_addr;
    return kOk;
}

int backend_tcp_bind(Socket s, std::uint32_t address) {
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    return ::bind(fd_of(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? kOk : fail();
}

int backend_tcp_connect(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeout_ms) {
    const int fd = fd_of(s);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    // A bounded connect runs non-blocking and waits for its outcome here; the socket is
    // blocking again afterwards, as every other call expects.
    const bool bounded = timeout_ms != kWaitForever;
    const int flags = bounded ? ::fcntl(fd, F_GETFL, 0) : 0;
    if (bounded && (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) return fail();
    int err = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        err = errno;
        if (err == EINPROGRESS || err == EINTR) {
            // The connection goes on in the background; wait for its outcome.
            short revents = 0;
            const int r = poll_until(fd, POLLOUT, timeout_ms, &revents);
            if (r > 0) {
                int soerr = 0;
                socklen_t len = sizeof soerr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
                err = soerr;
            } else {
                err = r == 0 ? ETIMEDOUT : errno;
            }
        }
    }
    if (bounded) ::fcntl(fd, F_SETFL, flags);
    if (err == 0) return kOk;
    errno = err;
    return fail();
}

int backend_tcp_connect_bounded(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeout_ms,
                                unsigned io_timeout_ms) {
#if defined(__linux__)
    // Linux bounds a blocking connect by the send time-out (it gives up with EINPROGRESS),
    // so the connect needs no flags changed, no poll and no SO_ERROR: each system call costs
    // a microsecond or more in a virtual machine, and a loopback exchange is a few dozen.
    if (timeout_ms != kWaitForever) {
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        int err = set_timeout(s, SO_SNDTIMEO, timeout_ms);
        if (err != kOk) return err;
        struct sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = address;
        if (::connect(fd_of(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            int e = errno;
            if (e == EINTR) {
                // The connection goes on in the background: its outcome within what is left.
                struct timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                const long long spent =
                    (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
                const unsigned left = spent >= timeout_ms ? 0u : timeout_ms - static_cast<unsigned>(spent);
                short revents = 0;
                const int r = poll_until(fd_of(s), POLLOUT, left, &revents);
                if (r > 0) {
                    socklen_t len = sizeof e;
                    ::getsockopt(fd_of(s), SOL_SOCKET, SO_ERROR, &e, &len);
                } else {
                    e = r == 0 ? ETIMEDOUT : errno;
                }
            } else if (e == EINPROGRESS || e == EAGAIN) {
                e = ETIMEDOUT;  // the send time-out passed first
            }
            if (e != 0) {
                errno = e;
                return fail();
            }
        }
        if (io_timeout_ms != timeout_ms && (err = set_timeout(s, SO_SNDTIMEO, io_timeout_ms)) != kOk) return err;
        return set_timeout(s, SO_RCVTIMEO, io_timeout_ms);
    }
#endif
    int err = backend_tcp_connect(s, address, port, timeout_ms);
    if (err == kOk) err = set_timeout(s, SO_SNDTIMEO, io_timeout_ms);
    if (err == kOk) err = set_timeout(s, SO_RCVTIMEO, io_timeout_ms);
    return err;
}

int backend_tcp_listen(Socket* out, std::uint32_t address, std::uint16_t port, int backlog) {
    Socket s;
    int err = tcp_socket(&s);
    if (err != kOk) return err;
    int one = 1;
    // A restarted server may bind its port again at once (TIME_WAIT); POSIX still refuses
    // a second live listener on it.
    ::setsockopt(fd_of(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (::bind(fd_of(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_of(s), backlog) != 0) {
        err = fail();
        tcp_close(&s);
        return err;
    }
    *out = s;
    return kOk;
}

}  // namespace detail
}  // namespace plat
