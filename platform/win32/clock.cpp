// The local clock and the tick count on Windows.
#include "win32/common_win.h"

namespace plat {

// Copies the fields between the layer's LocalTime and Win32's SYSTEMTIME, so that the clock is
// read, checked and set through one pair of helpers. Checking only tries a conversion and leaves
// the clock alone, while setting hands the fields to the system and turns a refusal into one of
// the layer's error values.
static LocalTime from_systemtime(const SYSTEMTIME& st) {
    LocalTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.millisecond = st.wMilliseconds;
    t.day_of_week = st.wDayOfWeek;
    return t;
}

static SYSTEMTIME to_systemtime(const LocalTime& t) {
    SYSTEMTIME st;
    st.wYear = t.year;
    st.wMonth = t.month;
    st.wDayOfWeek = t.day_of_week;
    st.wDay = t.day;
    st.wHour = t.hour;
    st.wMinute = t.minute;
    st.wSecond = t.second;
    st.wMilliseconds = t.millisecond;
    return st;
}

// Milliseconds since the system started, wrapping to zero after about 49.7 days. Unsigned
// subtraction of two readings survives the wrap: 5 - 0xFFFFFFFB is 10.
std::uint32_t tick_count() { return GetTickCount(); }

void sleep_ms(unsigned ms) { Sleep(ms); }

namespace detail {

void backend_local_time(LocalTime* out) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    *out = from_systemtime(st);
}

bool backend_validate_local_time(const LocalTime& t) {
    // After our own calendar check: Wine's conversion takes 29 February 1900, Windows not.
    SYSTEMTIME st = to_systemtime(t);
    FILETIME ft;
    // The converted time is thrown away, as only the system's acceptance counts. The call ignores
    // wDayOfWeek, so a wrong weekday does not fail here.
    return SystemTimeToFileTime(&st, &ft) != 0;
}

int backend_set_local_time(const LocalTime& t) {
    SYSTEMTIME st = to_systemtime(t);
    if (SetLocalTime(&st)) return kOk;
    return win32::last_win_error();
}

}  // namespace detail
}  // namespace plat
