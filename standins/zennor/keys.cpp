/*
 * Seals a probe message under each newly issued key to get its check value, then files the pair
 * twice: by terminal address, where a new sign-on replaces the old key, and in a list in order of
 * issue, searched by check value. One mutex guards both. Lookups copy out 17 bytes, or leave the
 * caller's buffer alone and return false.
 */
#include "standins/zennor/keys.h"

#include <cstring>

#include "keymaterial.h"
#include "ozmic.h"
#include "wire/codes.h"

namespace zennor {
namespace {

constexpr std::size_t kMaxIssuedKeys = 4096;
constexpr std::size_t kMaxTerminals = 4096;

bool key_check_value(const char* key, unsigned char* sync) {
    // The header of any message sealed under a key carries that key's check value.
    STR8583 probe{};
    wire::PutCode(probe.TrCd, wire::kCodeKeyLost);
    BAGHEAD head{};
    char body[OZMIC_BODY_MAX];
    int len = 0;
    if (RetPackProc(&probe, '1', key, OZMIC_CHECK_TEXT, 0, '0', &head, body, &len) != 0) return false;
    std::memcpy(sync, head.SyncStr, 16);
    return true;
}

}  // namespace

void KeyRegistry::issue(const char* key, const std::string& address) {
    IssuedKey k{};
    // A key that cannot seal the probe is not recorded, so the terminal keeps its earlier one.
    if (!key_check_value(key, k.sync)) return;
    // k starts zeroed, so byte 17 stays the terminator.
    std::memcpy(k.key, key, 16);
    std::lock_guard<std::mutex> hold(lock_);
    if (issued_.size() >= kMaxIssuedKeys) issued_.erase(issued_.begin());
    issued_.push_back(k);
    // Drops the lowest address in map order, not the oldest sign-on; a known address needs no
    // room.
    if (current_.size() >= kMaxTerminals && current_.count(address) == 0) current_.erase(current_.begin());
    current_[address] = k;
}

bool KeyRegistry::current(const std::string& address, char* key_out) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = current_.find(address);
    if (it == current_.end()) return false;
    std::memcpy(key_out, it->second.key, 17);
    return true;
}

bool KeyRegistry::find(const unsigned char* sync, char* key_out) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = issued_.rbegin(); it != issued_.rend(); ++it) {
        if (std::memcmp(it->sync, sync, 16) == 0) {
            std::memcpy(key_out, it->key, 17);
            return true;
        }
    }
    return false;
}

void KeyRegistry::forget() {
    std::lock_guard<std::mutex> hold(lock_);
    issued_.clear();
    current_.clear();
}

}  // namespace zennor
