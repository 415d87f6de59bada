// The counters behind the numbered fault points; compiled only into the test build.
#ifdef CC_FAULT_POINTS

#include "platform/faults.h"

#include <atomic>

#include "internal.h"

namespace plat::faults {
namespace {

// count_ follows the last listed call and none is 0, so arrays of this size are indexed by the
// enum value directly, with slot 0 for none.
constexpr int kCalls = static_cast<int>(Call::count_);
constexpr int kHandleKinds = static_cast<int>(Handle::count_);

std::atomic<bool> g_armed{false};
std::atomic<bool> g_persistent{false};
std::atomic<unsigned> g_target{0};
std::atomic<unsigned> g_seen{0};
std::atomic<int> g_first{0};
std::atomic<bool> g_failed[kCalls];
std::atomic<int> g_handles[kHandleKinds];
std::atomic<bool> g_source_set{false};
std::atomic<std::uint32_t> g_source{0};

}  // namespace

const char* call_name(Call call) {
#define CC_FAULT_CALL_NAME(name) #name,
    // "none" takes index 0 by hand and the shared list fills the rest in enum order, so a call's
    // number is its index here.
    static const char* const kNames[] = {"none", CC_FAULT_CALLS(CC_FAULT_CALL_NAME)};
#undef CC_FAULT_CALL_NAME
    static_assert(sizeof kNames / sizeof kNames[0] == kCalls, "one name for each countable call");
    const int i = static_cast<int>(call);
    return i >= 0 && i < kCalls ? kNames[i] : "unknown";
}

void arm(unsigned n, bool persistent) {
    g_armed = false;  // calls on other threads meanwhile count for nothing
    g_seen = 0;
    g_first = 0;
    for (auto& f : g_failed) f = false;
    g_target = n;
    g_persistent = persistent;
    // Set last: should_fail loads this flag first, so a thread that sees it true also sees the
    // cleared counters and the new target. With n = 0 nothing is armed.
    g_armed = n > 0;
}

void disarm() { g_armed = false; }

unsigned calls_seen() { return g_seen; }
bool fired() { return g_first != 0; }
Call first_failed() { return static_cast<Call>(g_first.load()); }
bool failed(Call call) {
    const int i = static_cast<int>(call);
    return i > 0 && i < kCalls && g_failed[i];
}

// The counters are loaded one after another, so the result is a single moment's state only while
// no other thread opens or closes handles. arm() does not reset them.
Handles live_handles() {
    Handles h;
    h.sockets = g_handles[static_cast<int>(Handle::socket)];
    h.files = g_handles[static_cast<int>(Handle::file)];
    h.shared_memory = g_handles[static_cast<int>(Handle::shared_memory)];
    h.mutexes = g_handles[static_cast<int>(Handle::mutex)];
    h.events = g_handles[static_cast<int>(Handle::event)];
    return h;
}

bool should_fail(Call call) {
    if (!g_armed.load(std::memory_order_acquire)) return false;
    // fetch_add gives each call its own number, so just one call equals the target even across
    // threads. After arm(3, false) calls 1 and 2 pass, 3 fails and 4 passes; with persistent, 4
    // and later fail too.
    const unsigned n = g_seen.fetch_add(1) + 1;
    const unsigned target = g_target;
    const bool fail = n == target || (n > target && g_persistent);
    if (!fail) return false;
    if (n == target) g_first = static_cast<int>(call);
    g_failed[static_cast<int>(call)] = true;
    return true;
}

void count_handle(Handle kind, int delta) { g_handles[static_cast<int>(kind)] += delta; }

bool set_connect_source(const char* address) {
    if (address == nullptr || *address == '\0') {
        g_source_set = false;
        return true;
    }
    std::uint32_t addr = 0;
    // A text that does not parse leaves the earlier source in force.
    if (!detail::parse_ipv4(address, &addr)) return false;
    g_source = addr;
    // The flag follows the address, so connect_source never finds it set before an address is
    // stored.
    g_source_set = true;
    return true;
}

bool connect_source(std::uint32_t* network_order) {
    if (!g_source_set) return false;
    *network_order = g_source;
    return true;
}

}  // namespace plat::faults

#endif
