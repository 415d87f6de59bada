/*
 * Moves bytes over an exchange's socket, looping because one call may carry only part of them, and
 * builds its log fields. With capture on, the same calls append what really crossed to received
 * and sent, so traffic that bypasses them would be absent from the capture.
 */
#include "standins/zennor/exchange.h"

namespace zennor {
namespace {

// Bounds drain against a peer that keeps sending. The total is tested before each read, so it can
// end up to 4095 bytes above this.
constexpr std::size_t kMaxDrainBytes = 64u << 20;

}  // namespace

void Exchange::field(const char* key, const std::string& value) {
    fields += ' ';
    fields += key;
    fields += '=';
    fields += log_value(value);
}

std::size_t Exchange::recv_exact(void* buffer, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const std::ptrdiff_t r = plat::tcp_recv(socket, static_cast<char*>(buffer) + got, n - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (capture)
        received.insert(received.end(), static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + got);
    return got;
}

bool Exchange::send_all(const unsigned char* data, std::size_t n) {
    std::size_t put = 0;
    while (put < n) {
        const std::ptrdiff_t r = plat::tcp_send(socket, data + put, n - put);
        if (r <= 0) break;
        put += static_cast<std::size_t>(r);
    }
    // Only the first put bytes went out, so a broken send records just those.
    if (capture) sent.insert(sent.end(), data, data + put);
    return put == n;
}

std::size_t Exchange::drain() {
    std::size_t total = 0;
    unsigned char buf[4096];
    while (total < kMaxDrainBytes) {
        const std::ptrdiff_t r = plat::tcp_recv(socket, buf, sizeof buf);
        if (r <= 0) break;
        total += static_cast<std::size_t>(r);
        if (capture) received.insert(received.end(), buf, buf + r);
    }
    return total;
}

}  // namespace zennor
