// IPv4 TCP sockets: the checks, fault points and handle counts of both backends
// (platform/posix/net.cpp, platform/win32/net.cpp). Addresses are parsed here, the same way
// for both; every failure also sets what net_last_error() reports.
#include "common.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace plat {

using namespace detail;

namespace detail {

// Accepts exactly four decimal parts with single dots between them: no blanks, host names or short
// forms. The output is written only on success, so a failed parse leaves the caller's value
// untouched.
bool parse_ipv4(const char* text, std::uint32_t* network_order) {
    if (text == nullptr) return false;
    unsigned char bytes[4];
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.') return false;
            ++p;
        }
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            // Three digits at most keep the value at 999 or below, so the sum cannot overflow. It
            // also refuses "0001". Leading zeros within three digits are read as decimal: "010" is
            // 10, not octal 8.
            if (++digits > 3) return false;
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        // No digits catches an empty part, as in "1..2.3"; the range check catches "256".
        if (digits == 0 || value > 255) return false;
        bytes[part] = static_cast<unsigned char>(value);
    }
    // Anything after the fourth part fails, such as a fifth part, a port or a trailing blank.
    if (*p != '\0') return false;
    std::memcpy(network_order, bytes, 4);  // bytes already in wire order
    return true;
}

}  // namespace detail

bool is_dotted_ipv4(const char* text) {
    std::uint32_t ignored = 0;
    return parse_ipv4(text, &ignored);
}

namespace {

// One send or receive moves at most INT_MAX bytes (what the Windows calls take).
std::size_t one_call_count(std::size_t count) { return count > INT_MAX ? INT_MAX : count; }

}  // namespace

int tcp_socket(Socket* out) {
    if (out == nullptr) return set_net_error(kInvalid);
    *out = kNoSocket;
    if (CC_FAULT(socket_create)) return set_net_error(kIo);
    const int err = backend_tcp_socket(out);
    if (err == kOk) CC_HANDLE(socket, +1);
    return err;
}

int set_recv_timeout(Socket s, unsigned ms) {
    if (!valid_socket(s)) return set_net_error(kInvalid);
    return backend_set_recv_timeout(s, ms);
}

int set_send_timeout(Socket s, unsigned ms) {
    if (!valid_socket(s)) return set_net_error(kInvalid);
    return backend_set_send_timeout(s, ms);
}

// The count may be cut to INT_MAX, and a stream socket may take less than it was offered, so the
// caller must go on from the returned count until all is sent.
std::ptrdiff_t tcp_send(Socket s, const void* data, std::size_t count) {
    if (!valid_socket(s) || (data == nullptr && count > 0)) return set_net_error(kInvalid);
    if (CC_FAULT(socket_send)) return set_net_error(kClosed);
    return backend_tcp_send(s, data, one_call_count(count));
}

std::ptrdiff_t tcp_recv(Socket s, void* buffer, std::size_t count) {
    if (!valid_socket(s) || (buffer == nullptr && count > 0)) return set_net_error(kInvalid);
    if (CC_FAULT(socket_recv)) return set_net_error(kClosed);
    return backend_tcp_recv(s, buffer, one_call_count(count));
}

int wait_readable(Socket s, unsigned timeout_ms) {
    if (!valid_socket(s)) return set_net_error(kInvalid);
    if (CC_FAULT(socket_wait)) return set_net_error(kIo);
    return backend_wait_readable(s, timeout_ms);
}

int tcp_shutdown(Socket s, Shut how) {
    if (!valid_socket(s)) return set_net_error(kInvalid);
    if (CC_FAULT(socket_shutdown)) return set_net_error(kClosed);
    return backend_tcp_shutdown(s, how);
}

// Takes the address of the caller's variable so it can be set to kNoSocket, which makes a second
// close harmless. A value that is neither kNoSocket nor valid is only reset: nothing is closed or
// counted.
void tcp_close(Socket* s) {
    if (s == nullptr || *s == kNoSocket) return;
    if (valid_socket(*s)) {
        backend_tcp_close(*s);
        CC_HANDLE(socket, -1);
    }
    *s = kNoSocket;
}

int tcp_local_port(Socket s, std::uint16_t* port) {
    if (!valid_socket(s) || port == nullptr) return set_net_error(kInvalid);
    return backend_tcp_local_port(s, port);
}

// On success the new connection is a socket of its own, counted here and closed separately from
// the listener. Once the arguments pass, out holds kNoSocket until the backend fills it.
int tcp_accept(Socket listener, Socket* out) {
    if (!valid_socket(listener) || out == nullptr) return set_net_error(kInvalid);
    *out = kNoSocket;
    if (CC_FAULT(socket_accept)) return set_net_error(kIo);
    const int err = backend_tcp_accept(listener, out);
    if (err == kOk) CC_HANDLE(socket, +1);
    return err;
}

int tcp_peer_address(Socket s, char* out, std::size_t size) {
    if (!valid_socket(s) || out == nullptr || size < 16) return set_net_error(kInvalid);
    std::uint32_t addr = 0;
    const int err = backend_tcp_peer_address(s, &addr);
    if (err != kOk) return err;
    unsigned char b[4];
    std::memcpy(b, &addr, sizeof b);  // wire order
    std::snprintf(out, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return kOk;
}

// The address must be dotted IPv4, as no name is looked up. On failure the socket is not closed
// here; it stays with the caller, who must still call tcp_close.
int tcp_connect(Socket s, const char* address, std::uint16_t port, unsigned timeout_ms) {
    std::uint32_t addr = 0;
    if (!valid_socket(s) || port == 0 || !parse_ipv4(address, &addr)) return set_net_error(kInvalid);
    if (CC_FAULT(socket_connect)) return set_net_error(kRefused);
#ifdef CC_FAULT_POINTS
    // Test builds only: a test that plays several terminals leaves from their addresses.
    std::uint32_t source = 0;
    if (faults::connect_source(&source)) {
        // The source address must be bound before connecting, because connecting an unbound socket
        // makes the system choose one.
        const int err = backend_tcp_bind(s, source);
        if (err != kOk) return err;
    }
#endif
    return backend_tcp_connect(s, addr, port, timeout_ms);
}

int tcp_connect_bounded(Socket s, const char* address, std::uint16_t port, unsigned timeout_ms,
                        unsigned io_timeout_ms) {
    std::uint32_t addr = 0;
    // A timeout of zero is refused here, while tcp_connect passes it on to its backend.
    if (!valid_socket(s) || port == 0 || timeout_ms == 0 || !parse_ipv4(address, &addr)) return set_net_error(kInvalid);
    if (CC_FAULT(socket_connect)) return set_net_error(kRefused);
    return backend_tcp_connect_bounded(s, addr, port, timeout_ms, io_timeout_ms);
}

int tcp_listen(Socket* out, const char* address, std::uint16_t port, int backlog) {
    if (out == nullptr) return set_net_error(kInvalid);
    *out = kNoSocket;
    std::uint32_t addr = 0;
    // A null address means loopback, so only this machine can connect unless the caller names
    // another address. An empty string is not null and fails the parse. Port 0 is let through,
    // unlike in the connect calls.
    if (!parse_ipv4(address != nullptr ? address : "127.0.0.1", &addr) || backlog < 1) return set_net_error(kInvalid);
    if (CC_FAULT(socket_listen)) return set_net_error(kIo);
    return backend_tcp_listen(out, addr, port, backlog);
}

}  // namespace plat
