/* A Channel over bytes in memory, so the frame and photo receivers can be driven without a
 * network: by fuzzers and by tests that need exact control over what arrives. */
#ifndef QUENDA_MEMORY_CHANNEL_H
#define QUENDA_MEMORY_CHANNEL_H

#include <algorithm>
#include <cstring>

#include "transport.h"

namespace quenda {

class MemoryChannel final : public Channel {
public:
    /* in: the bytes the peer sends; out (may be null): room for what is sent to the peer.
     * chunk: most bytes one recv call hands back (small values exercise the loops). */
    MemoryChannel(const unsigned char* in, std::size_t in_size, unsigned char* out = nullptr, std::size_t out_room = 0,
                  std::size_t chunk = 1 << 20)
        : in_(in), in_size_(in_size), out_(out), out_room_(out_room), chunk_(chunk ? chunk : 1) {}

    std::ptrdiff_t send(const void* data, std::size_t count) override {
        // A full buffer behaves like a peer that went away.
        std::size_t n = std::min(count, out_room_ - out_size_);
        if (n == 0) return plat::kClosed;
        if (out_) std::memcpy(out_ + out_size_, data, n);
        out_size_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    std::ptrdiff_t recv(void* buffer, std::size_t count) override {
        std::size_t n = std::min({count, in_size_ - in_pos_, chunk_});
        if (n > 0) std::memcpy(buffer, in_ + in_pos_, n);
        in_pos_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    int wait_readable(unsigned) override { return 1; }
    void shutdown(plat::Shut) override {}

    std::size_t consumed() const { return in_pos_; }
    std::size_t sent() const { return out_size_; }

private:
    const unsigned char* in_;
    std::size_t in_size_;
    std::size_t in_pos_ = 0;
    unsigned char* out_;
    std::size_t out_room_;
    std::size_t out_size_ = 0;
    std::size_t chunk_;
};

}  // namespace quenda

#endif
