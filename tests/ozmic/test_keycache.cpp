// The per-thread schedule cache under the sealing: whatever order keys and directions come
// in, on however many threads, every schedule is the one des2key makes for that key now.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "deskey.h"
#include "keycache.h"
#include "keymaterial.h"
#include "ozmic.h"

namespace {

using U = const unsigned char*;

const char* const kKeys[] = {"SessionKeyA12345", "SessionKeyB12345", "SessionKeyA12344", "StaticKey0000000"};

// A double block through a fresh engine object: the reference.
void Fresh(const char* key, short mode, const unsigned char* in, unsigned char* out) {
    CDesKey k;
    k.des2key(reinterpret_cast<U>(key), mode);
    k.D2des(in, out);
}

void Cached(const char* key, short mode, const unsigned char* in, unsigned char* out) {
    const ozmic::DoubleKeySchedule& s = ozmic::CachedDoubleKey(reinterpret_cast<U>(key), mode);
    CDesKey::D2des(in, out, s.KnL, s.KnR, s.Kn3);
}

// Keys that differ only in a parity bit make the same schedule; the cache may not care.
TEST(KeyCache, EverySequenceOfKeysAndDirectionsGetsTodaysSchedule) {
    const unsigned char in[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    struct Step {
        int key;
        short mode;
    } steps[] = {{0, CDesKey::EN0}, {0, CDesKey::DE1}, {1, CDesKey::EN0}, {0, CDesKey::EN0},
                 {1, CDesKey::DE1}, {1, CDesKey::DE1}, {2, CDesKey::DE1}, {0, CDesKey::DE1},
                 {3, CDesKey::EN0}, {2, CDesKey::EN0}, {0, CDesKey::EN0}};
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++);
        unsigned char want[16], got[16];
        Fresh(kKeys[s.key], s.mode, in, want);
        Cached(kKeys[s.key], s.mode, in, got);
        EXPECT_EQ(0, std::memcmp(want, got, 16));
        // The check value kept beside the sealing schedule is that key's too.
        Fresh(kKeys[s.key], CDesKey::EN0, reinterpret_cast<U>(OZMIC_CHECK_TEXT), want);
        EXPECT_EQ(0, std::memcmp(want, ozmic::CachedKeyCheckValue(reinterpret_cast<U>(kKeys[s.key])), 16));
    }
}

// A key buffer the caller overwrites after the call is not the key the cache holds.
TEST(KeyCache, TheCallersBufferIsCopiedNotRemembered) {
    const unsigned char in[16] = {};
    char key[17];
    std::memcpy(key, kKeys[0], 17);
    unsigned char first[16], want[16], got[16];
    Cached(key, CDesKey::EN0, in, first);
    std::memcpy(key, kKeys[1], 17);
    Cached(key, CDesKey::EN0, in, got);
    Fresh(kKeys[1], CDesKey::EN0, in, want);
    EXPECT_EQ(0, std::memcmp(want, got, 16));
    EXPECT_NE(0, std::memcmp(first, got, 16));
}

// Threads with keys of their own, sealing and opening whole messages through the exports at
// the same time, each key check and body right.
TEST(KeyCache, ThreadsKeepSchedulesOfTheirOwn) {
    constexpr int kThreads = 4, kRounds = 200;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const char* mine = kKeys[t % 4];
            const char* other = kKeys[(t + 1) % 4];
            STR8583 rec{};
            std::memcpy(rec.TrCd, "1010", 4);
            rec.TranAmt = 1000 + t;
            for (int round = 0; round < kRounds; ++round) {
                // Every few rounds another key comes between, as a sign-on's would.
                const char* key = round % 5 == 4 ? other : mine;
                BAGHEAD head;
                char body[OZMIC_BODY_MAX];
                int len = 0;
                STR8583 back{};
                if (PackProc(&rec, '1', key, nullptr, 0, '0', &head, body, &len) != 0 || CheckKeySync(head, key) != 0 ||
                    UnPackProc(&back, key, nullptr, &head, body, &len) != 0 || back.TranAmt != rec.TranAmt ||
                    CheckKeySync(head, key == mine ? other : mine) == 0)
                    ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[static_cast<std::size_t>(t)]) << "thread " << t;
}

}  // namespace
