/*
 * The local date and time as every part of the system holds it: the platform layer's clock,
 * Ozmic's date of the dynamic key, Tolvix's log stamps; and the one calendar check. Plain
 * data and constexpr functions, no dependency, so a component that links nothing of the
 * platform layer (Ozmic) can include it too.
 */
#ifndef CC_PLATFORM_LOCALTIME_H
#define CC_PLATFORM_LOCALTIME_H

#include <cstdint>

namespace plat {

/* From the largest unit down, so that a brace list may stop early ({2024, 2, 29} is a
 * date): the fields it leaves out are 0. */
struct LocalTime {
    std::uint16_t year = 0;        /* 1601 to 30827 */
    std::uint16_t month = 0;       /* 1 to 12 */
    std::uint16_t day = 0;         /* 1 to the length of the month */
    std::uint16_t hour = 0;        /* 0 to 23 */
    std::uint16_t minute = 0;      /* 0 to 59 */
    std::uint16_t second = 0;      /* 0 to 59 */
    std::uint16_t millisecond = 0; /* 0 to 999 */
    std::uint16_t day_of_week = 0; /* 0 = Sunday; ignored when setting */
};

/* ---- The calendar check: the one rule for what a clock time may be, used where the layer
 * sets the clock and where Quenda reads the data service's clock text. ---- */

/* Leap years as in the Gregorian calendar. */
constexpr bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

/* The length of a month (1 to 12) of a year. */
constexpr int days_in_month(int year, int month) {
    if (month == 2) return is_leap_year(year) ? 29 : 28;
    return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

/* A date and time of day the clock can take: the years a Windows clock holds (1601 to
 * 30827), a day the month has (30 February is none), hour 0 to 23, minute and second 0 to
 * 59. Signed, so that a negative field read from a text is refused too. */
constexpr bool valid_date_time(int year, int month, int day, int hour, int minute, int second) {
    return year >= 1601 && year <= 30827 && month >= 1 && month <= 12 && day >= 1 &&
           day <= days_in_month(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
           second <= 59;
}

/* All of t as set_local_time takes it: valid_date_time, and milliseconds 0 to 999.
 * day_of_week is not looked at. */
constexpr bool valid_local_time(const LocalTime& t) {
    return valid_date_time(t.year, t.month, t.day, t.hour, t.minute, t.second) && t.millisecond < 1000;
}

}  // namespace plat

#endif
