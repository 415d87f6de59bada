/* The time one call of the library has: its caller's time-out, counted on the millisecond
 * tick count from the moment the call began, and what photo blocks add as they move. The
 * socket calls (transport.h) and the waits for named mutexes (startup.h) stop at it. */
#ifndef QUENDA_DEADLINE_H
#define QUENDA_DEADLINE_H

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"

namespace quenda {

/* The caller's time-out when it gives none; also the one deadline of GetWorkDate and
 * GetCurJournal, whatever sign-ons and lock waits they need. */
constexpr unsigned kDefaultTimeoutMs = 20000;
/* Photo blocks earn one second for each this many data bytes that moved: the slowest peer
 * that still gets a photo through (1 MiB may take 128 s more). Bytes that never move earn
 * nothing. */
constexpr unsigned kPhotoFloorBytesPerSecond = 8192;

class Deadline {
public:
    explicit Deadline(unsigned timeout_ms) : start_(plat::tick_count()), span_(timeout_ms), timeout_(timeout_ms) {}
    /* Milliseconds left; 0 once it has passed. */
    unsigned remaining() const {
        const std::uint64_t spent = elapsed();
        return spent >= span_ ? 0u : static_cast<unsigned>(std::min<std::uint64_t>(span_ - spent, 0xFFFFFFFEu));
    }
    /* Milliseconds since the call began. */
    unsigned elapsed() const { return plat::tick_count() - start_; }
    /* Photo data that moved: its bytes at the floor rate. */
    void earn(std::int64_t photo_bytes) { span_ += PhotoAllowance(photo_bytes); }
    /* After an upload: what is left becomes at most the caller's own time-out, counted from
     * now, so an answer is never awaited longer than a call without a photo would wait for
     * it, however much the upload earned. */
    void cap_at_timeout_from_now() { span_ = std::min<std::uint64_t>(span_, std::uint64_t{elapsed()} + timeout_); }
    /* What `bytes` of photo data earn at the floor rate, rounded up to the millisecond. */
    static std::uint64_t PhotoAllowance(std::int64_t bytes) {
        return bytes <= 0 ? 0
                          : (static_cast<std::uint64_t>(bytes) * 1000 + kPhotoFloorBytesPerSecond - 1) /
                                kPhotoFloorBytesPerSecond;
    }

private:
    std::uint32_t start_;
    std::uint64_t span_;
    unsigned timeout_;
};

}  // namespace quenda

#endif
