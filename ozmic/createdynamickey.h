// Static and dynamic key derivation, and the local-date seam the dynamic key reads.
#ifndef OZMIC_CREATEDYNAMICKEY_H
#define OZMIC_CREATEDYNAMICKEY_H

#include "platform/localtime.h"

namespace ozmic {

// Gives today's local date: year, month and day; the other fields are not read.
using LocalDateSource = plat::LocalTime (*)();

// Today's local date from the installed source (the C library's localtime by default).
plat::LocalTime LocalDateNow() noexcept;

// Replaces the date source; null restores the C library's clock. For tests, which must be
// able to pick the date rather than wait for midnight.
void SetLocalDateSource(LocalDateSource source) noexcept;

}  // namespace ozmic

// The mixing step of the dynamic key: (tmpcode AND tmptime) XOR seedkey.
char dkchange(char tmpcode, char tmptime, char seedkey) noexcept;

#endif
