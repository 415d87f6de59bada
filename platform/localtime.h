/*
 * The local date and time as every part of the system holds it: the platform layer's clock,
 * Ozmic's date of the dynamic key, Tolvix's log stamps. Plain data and no dependency, so a
 * component that links nothing of the platform layer (Ozmic) can include it too.
 */
#ifndef CC_PLATFORM_LOCALTIME_H
#define CC_PLATFORM_LOCALTIME_H

#include <cstdint>

namespace plat {

/* From the largest unit down, so that a brace list may stop early ({2024, 2, 29} is a
 * date): the fields it leaves out are 0. */
struct LocalTime {
    std::uint16_t year = 0;         /* 1601 to 30827 */
    std::uint16_t month = 0;        /* 1 to 12 */
    std::uint16_t day = 0;          /* 1 to the length of the month */
    std::uint16_t hour = 0;         /* 0 to 23 */
    std::uint16_t minute = 0;       /* 0 to 59 */
    std::uint16_t second = 0;       /* 0 to 59 */
    std::uint16_t millisecond = 0;  /* 0 to 999 */
    std::uint16_t day_of_week = 0;  /* 0 = Sunday; ignored when setting */
};

}  // namespace plat

#endif
