// The double-key schedules each thread sealed and opened under last.
//
// A terminal seals and opens every message under its session key, which changes only at a
// sign-on, and a message takes three schedules of it (seal, key check value, open):
// computing them anew each time cost more than all the cipher work of a body. Each thread
// keeps the schedule of the last key it used in each direction, and the key's check value
// beside the sealing one; another key's replaces them, the old ones wiped first. Per
// thread: nothing is shared, nothing locked.
#ifndef OZMIC_KEYCACHE_H
#define OZMIC_KEYCACHE_H

#include <cstdint>

namespace ozmic {

/* The three schedules of a double key, for CDesKey's caller-held forms. */
struct DoubleKeySchedule {
    std::uint32_t KnL[32];
    std::uint32_t KnR[32];
    std::uint32_t Kn3[32];
};

/* The schedules CDesKey::des2key(key16, mode) makes (CDesKey::EN0 seals, CDesKey::DE1
 * opens), kept for this thread: valid until its next call here with another key or mode in
 * the same direction. */
const DoubleKeySchedule& CachedDoubleKey(const unsigned char* key16, short mode) noexcept;

/* The key check value of key16: the check text through the sealing transform, 16 bytes,
 * kept beside that schedule and valid as long as it is. */
const unsigned char* CachedKeyCheckValue(const unsigned char* key16) noexcept;

}  // namespace ozmic

#endif
