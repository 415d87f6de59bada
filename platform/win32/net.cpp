// IPv4 TCP sockets through Windows Sockets 2.
#include "win32/common_win.h"

#include <climits>
#include <cstring>
#include <mutex>

namespace plat {

using detail::set_net_error;

namespace {

// Notes the raw Winsock number before mapping it, so the exact cause stays on record after several
// codes have merged into one library error. A code not listed here becomes kIo.
int wsa_to_error(int e) {
    detail::note_os_error(e);
    switch (e) {
    case WSAETIMEDOUT:
    case WSAEWOULDBLOCK: return kTimedOut;  // 10060: a time-out expired
    case WSAECONNREFUSED: return kRefused;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAENETRESET: return kClosed;
    case WSAENOTSOCK:
    case WSAEINVAL:
    case WSAEFAULT:
    case WSAEBADF: return kInvalid;
    case WSAEADDRINUSE: return kExists;
    case WSAEACCES: return kAccess;
    default: return kIo;
    }
}

// Reads the thread's last Winsock error, so it has to follow the failed call directly: another
// socket call in between could replace the code.
int fail() { return set_net_error(wsa_to_error(WSAGetLastError())); }

SOCKET sock(Socket s) { return static_cast<SOCKET>(s); }

/* The time-outs of each socket are also kept here and enforced with select before each
 * call: Wine ignores SO_RCVTIMEO and SO_SNDTIMEO, and a receive that never returns is a
 * hung cashier desk. On Windows itself the select is merely redundant. */
struct Timeouts {
    // 0 marks a free slot, which is why forget_timeouts clears the whole entry.
    SOCKET s;
    // Milliseconds; 0 means no limit, both here and in send_ms.
    DWORD recv_ms;
    DWORD send_ms;
};
std::mutex g_timeouts_lock;
// Static storage starts zeroed, so every slot is free at first. Access goes through the three
// functions below, each holding g_timeouts_lock.
Timeouts g_timeouts[512];

// Stores one direction's time-out in the socket's entry, or in a new one.
void remember_timeout(SOCKET s, int option, DWORD ms) {
    std::lock_guard<std::mutex> hold(g_timeouts_lock);
    Timeouts* slot = nullptr;
    for (Timeouts& t : g_timeouts) {
        if (t.s == s) {
            slot = &t;
            break;
        }
        // Keeps the first free slot but goes on looking, as the socket's own entry may come later:
        // with slot 2 free and the socket in slot 5, stopping at 2 would give it two entries.
        if (slot == nullptr && t.s == 0) slot = &t;
    }
    if (slot == nullptr) return;  // table full: the socket option alone applies
    slot->s = s;
    (option == SO_RCVTIMEO ? slot->recv_ms : slot->send_ms) = ms;
}

// A socket without an entry yields 0, the same as one set to no limit, and ready_within_timeout
// then goes straight to the call.
DWORD timeout_of(SOCKET s, bool for_recv) {
    std::lock_guard<std::mutex> hold(g_timeouts_lock);
    for (const Timeouts& t : g_timeouts) {
        if (t.s == s) return for_recv ? t.recv_ms : t.send_ms;
    }
    return 0;
}

void forget_timeouts(SOCKET s) {
    std::lock_guard<std::mutex> hold(g_timeouts_lock);
    for (Timeouts& t : g_timeouts) {
        if (t.s == s) t = Timeouts{0, 0, 0};
    }
}

/* Waits until s is ready for the call, up to its time-out; false (with WSAETIMEDOUT set)
 * when the time-out expired first. */
bool ready_within_timeout(SOCKET s, bool for_recv) {
    DWORD ms = timeout_of(s, for_recv);
    // No select at all in this case: the blocking call itself does the waiting.
    if (ms == 0) return true;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv;
    // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
    tv.tv_sec = static_cast<long>(ms / 1000);
    tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
    // Winsock ignores select's first argument, so 0 serves.
    int r = for_recv ? select(0, &set, nullptr, nullptr, &tv) : select(0, nullptr, &set, nullptr, &tv);
    if (r == 0) {
        // select sets no error when it times out; this one lets the caller's fail() report
        // kTimedOut.
        WSASetLastError(WSAETIMEDOUT);
        return false;
    }
    return true;  // ready, or an error the call itself will report
}

// The option is set first and remembered only if the system took it, so a refused value never
// reaches the table.
int set_timeout(Socket s, int option, unsigned ms) {
    // Winsock takes these two options as a DWORD of milliseconds, not as a timeval.
    DWORD v = ms;
    if (setsockopt(sock(s), SOL_SOCKET, option, reinterpret_cast<const char*>(&v), sizeof v) != 0) return fail();
    remember_timeout(sock(s), option, v);
    return kOk;
}

}  // namespace

// Has to succeed before the first socket call of the process. WSAStartup returns its error
// directly, and WSAGetLastError cannot be used when it fails, so fail() is not used here.
int net_start() {
    WSADATA data;
    int r = WSAStartup(MAKEWORD(2, 0), &data);
    return r == 0 ? kOk : set_net_error(kIo);
}

namespace detail {

int backend_tcp_socket(Socket* out) {
    // Without the no-inherit flag, a child started by backend_process_spawn with an output file
    // would inherit the socket and keep the connection open after this process closed it.
    SOCKET s = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return fail();
    *out = static_cast<Socket>(s);
    return kOk;
}

int backend_set_recv_timeout(Socket s, unsigned ms) { return set_timeout(s, SO_RCVTIMEO, ms); }
int backend_set_send_timeout(Socket s, unsigned ms) { return set_timeout(s, SO_SNDTIMEO, ms); }

// Windows bounds no blocking connect by a time-out: the bounded connect, then both time-outs.
int backend_tcp_connect_bounded(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeout_ms,
                                unsigned io_timeout_ms) {
    // Each step runs only if the one before succeeded, and the first error is returned. The socket
    // stays open on failure; closing it is left to the caller.
    int err = backend_tcp_connect(s, address, port, timeout_ms);
    if (err == kOk) err = set_timeout(s, SO_SNDTIMEO, io_timeout_ms);
    if (err == kOk) err = set_timeout(s, SO_RCVTIMEO, io_timeout_ms);
    return err;
}

// Returns the number of bytes the system took, which can be fewer than count.
std::ptrdiff_t backend_tcp_send(Socket s, const void* data, std::size_t count) {
    if (!ready_within_timeout(sock(s), false)) return fail();
    int r = send(sock(s), static_cast<const char*>(data), static_cast<int>(count), 0);
    return r == SOCKET_ERROR ? fail() : r;
}

// A result of 0 for a non-zero count means the peer has closed its sending side; it is passed on
// as 0, not as an error.
std::ptrdiff_t backend_tcp_recv(Socket s, void* buffer, std::size_t count) {
    if (!ready_within_timeout(sock(s), true)) return fail();
    int r = recv(sock(s), static_cast<char*>(buffer), static_cast<int>(count), 0);
    return r == SOCKET_ERROR ? fail() : r;
}

// Gives 1 when readable, 0 when the time ran out, else an error. The limit is the argument alone;
// the time-out table is not consulted. A closed connection also counts as readable, and so does a
// listener with a connection waiting.
int backend_wait_readable(Socket s, unsigned timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(sock(s), &set);
    timeval tv;
    tv.tv_sec = static_cast<long>(timeout_ms / 1000);
    tv.tv_usec = static_cast<long>((timeout_ms % 1000) * 1000);
    // For kWaitForever the null pointer makes select wait without limit, and the values computed
    // in tv go unused.
    int r = select(0, &set, nullptr, nullptr, timeout_ms == kWaitForever ? nullptr : &tv);
    if (r > 0) return 1;
    if (r == 0) return 0;
    return fail();
}

int backend_tcp_shutdown(Socket s, Shut how) {
    int h = how == Shut::receive ? SD_RECEIVE : how == Shut::send ? SD_SEND : SD_BOTH;
    return shutdown(sock(s), h) == 0 ? kOk : fail();
}

void backend_tcp_close(Socket s) {
    // Comes before closesocket: once closed, the same handle value may be given to a new socket,
    // and forgetting afterwards could wipe that socket's time-outs.
    forget_timeouts(sock(s));
    closesocket(sock(s));
}

// Tells which port the system picked when the socket was bound to port 0.
int backend_tcp_local_port(Socket s, std::uint16_t* port) {
    sockaddr_in a;
    int len = sizeof a;
    if (getsockname(sock(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail();
    *port = ntohs(a.sin_port);
    return kOk;
}

// Blocks until a connection comes; backend_wait_readable on the listener can bound the wait. The
// new socket has no entry in the time-out table until a time-out is set on it.
int backend_tcp_accept(Socket listener, Socket* out) {
    SOCKET c = accept(sock(listener), nullptr, nullptr);
    if (c == INVALID_SOCKET) return fail();
    *out = static_cast<Socket>(c);
    return kOk;
}

int backend_tcp_peer_address(Socket s, std::uint32_t* network_order) {
    sockaddr_in a;
    int len = sizeof a;
    if (getpeername(sock(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail();
    if (a.sin_family != AF_INET) return set_net_error(kIo);
    *network_order = a.sin_addr.s_addr;
    return kOk;
}

// Fixes only the local address: the port stays 0 from the memset, so the system chooses one.
int backend_tcp_bind(Socket s, std::uint32_t address) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    return bind(sock(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? kOk : fail();
}

// Every outcome of the bounded path meets in err, with 0 for connected, and leaves through the
// same clean-up at the end.
int backend_tcp_connect(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeout_ms) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (timeout_ms == kWaitForever) {
        if (connect(sock(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return kOk;
        return fail();
    }
    // Bounded: non-blocking connect, its outcome awaited with select, then blocking again.
    u_long on = 1, off = 0;
    if (ioctlsocket(sock(s), FIONBIO, &on) != 0) return fail();
    int err = 0;
    if (connect(sock(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        err = WSAGetLastError();
        // The normal answer of a non-blocking connect that is still under way; any other code is
        // final and skips the wait.
        if (err == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(sock(s), &writable);
            // Winsock reports a failed connect in the exception set and a successful one in the
            // write set, so waiting on writable alone would turn a refusal into a time-out.
            FD_SET(sock(s), &failed);
            timeval tv;
            tv.tv_sec = static_cast<long>(timeout_ms / 1000);
            tv.tv_usec = static_cast<long>((timeout_ms % 1000) * 1000);
            const int r = select(0, nullptr, &writable, &failed, &tv);
            if (r == 0) {
                err = WSAETIMEDOUT;
            } else if (r < 0) {
                err = WSAGetLastError();
            } else {
                int soerr = 0;
                int len = sizeof soerr;
                getsockopt(sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len);
                // SO_ERROR is 0 after a successful connect, which makes err 0. A socket in the
                // failed set with no code of its own is reported as refused, so it cannot pass for
                // connected.
                err = FD_ISSET(sock(s), &failed) && soerr == 0 ? WSAECONNREFUSED : soerr;
            }
        }
    }
    // Done on success and failure alike, as the send and receive functions expect a blocking
    // socket.
    ioctlsocket(sock(s), FIONBIO, &off);
    if (err == 0) return kOk;
    // The calls since the failure may have changed the last error, so the saved one is put back
    // for fail() to read.
    WSASetLastError(err);
    return fail();
}

int backend_tcp_listen(Socket* out, std::uint32_t address, std::uint16_t port, int backlog) {
    Socket s;
    int err = tcp_socket(&s);
    if (err != kOk) return err;
    // Nobody else may bind the same port while we listen on it.
    BOOL one = TRUE;
    // Has to be set before bind to have effect on it.
    setsockopt(sock(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (bind(sock(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(sock(s), backlog) != 0) {
        // The error is taken before tcp_close, whose own socket calls could overwrite it. The
        // caller's out is written only on success.
        err = fail();
        tcp_close(&s);
        return err;
    }
    *out = s;
    return kOk;
}

}  // namespace detail
}  // namespace plat
