// The local clock and the tick count on POSIX.
#include "internal.h"
#include "posix/errors.h"

#include <cerrno>
#include <ctime>
#include <thread>
#include <chrono>

namespace plat {

// Reads the system's monotonic and wall clocks, and turns wall time into the layer's LocalTime and
// back. The two local-time conversions mirror each other: both go through the process's time zone,
// and the year offset of 1900 and month offset of 1 added on reading are taken off on setting.
std::uint32_t tick_count() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, so the count wraps to 0 after 4294967296 ms, about 49.7
    // days.
    return static_cast<std::uint32_t>(ms);
}

void sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace detail {

void backend_local_time(LocalTime* out) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &tm);
    out->year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    out->month = static_cast<std::uint16_t>(tm.tm_mon + 1);
    out->day_of_week = static_cast<std::uint16_t>(tm.tm_wday);
    out->day = static_cast<std::uint16_t>(tm.tm_mday);
    out->hour = static_cast<std::uint16_t>(tm.tm_hour);
    out->minute = static_cast<std::uint16_t>(tm.tm_min);
    // A leap second can arrive as 60; it is held at 59.
    out->second = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    out->millisecond = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
}

bool backend_validate_local_time(const LocalTime&) { return true; }  // the calendar check is the whole check

int backend_set_local_time(const LocalTime& t) {
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Lets mktime decide whether daylight saving applies; the zero from the initialiser would
    // claim standard time.
    tm.tm_isdst = -1;
    errno = 0;
    time_t secs = mktime(&tm);
    // -1 is also the valid time one second before the epoch, so it counts as failure only with
    // errno set, which is why errno is cleared first.
    if (secs == static_cast<time_t>(-1) && errno != 0) return kInvalid;
    struct timespec ts;
    ts.tv_sec = secs;
    ts.tv_nsec = static_cast<long>(t.millisecond) * 1000000L;
    if (clock_settime(CLOCK_REALTIME, &ts) == 0) return kOk;
    return errno_to_error(errno);
}

}  // namespace detail
}  // namespace plat
