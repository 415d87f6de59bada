#include "keycache.h"

#include <cstring>

#include "deskey.h"
#include "keymaterial.h"
#include "platform/securewipe.h"

namespace ozmic {

namespace {

struct CachedKey {
    bool valid;
    short mode;
    unsigned char key[16];
    DoubleKeySchedule schedule;
    bool kcv_valid;  // kcv holds the key check value (the sealing entry only)
    unsigned char kcv[16];
};

// Zero, and trivially destructible: nothing to construct or register per thread, so the
// first use on a thread costs no more than any other. So a thread's last schedules outlive
// it, in its thread-local block, until the memory is used again.
thread_local CachedKey t_cached[2];  // [0] seals (CDesKey::EN0), [1] opens

CachedKey& Entry(const unsigned char* key16, short mode) noexcept {
    CachedKey& c = t_cached[mode == CDesKey::EN0 ? 0 : 1];
    if (!c.valid || c.mode != mode || std::memcmp(c.key, key16, sizeof c.key) != 0) {
        plat::secure_wipe(&c, sizeof c);
        CDesKey::des2key(key16, mode, c.schedule.KnL, c.schedule.KnR, c.schedule.Kn3);
        std::memcpy(c.key, key16, sizeof c.key);
        c.mode = mode;
        c.valid = true;
    }
    return c;
}

}  // namespace

const DoubleKeySchedule& CachedDoubleKey(const unsigned char* key16, short mode) noexcept {
    return Entry(key16, mode).schedule;
}

const unsigned char* CachedKeyCheckValue(const unsigned char* key16) noexcept {
    static_assert(sizeof(OZMIC_CHECK_TEXT) == 17, "the check text is 16 characters");
    CachedKey& c = Entry(key16, CDesKey::EN0);
    if (!c.kcv_valid) {
        const DoubleKeySchedule& k = c.schedule;
        CDesKey::D2des(reinterpret_cast<const unsigned char*>(OZMIC_CHECK_TEXT), c.kcv, k.KnL, k.KnR, k.Kn3);
        c.kcv_valid = true;
    }
    return c.kcv;
}

}  // namespace ozmic
