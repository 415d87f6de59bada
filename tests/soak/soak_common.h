/* What the soak's terminal processes and its reconciliation agree on: the photos' contents
 * (so each side computes them from the name alone), the card photos the service holds,
 * and the line each transaction leaves in a terminal's results. */
#ifndef CC_TEST_SOAK_COMMON_H
#define CC_TEST_SOAK_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

/* Cards 1..kCards have a photo at the service (card<N>.jpg), of these sizes. */
constexpr int kCards = 6;
constexpr std::size_t kCardSizes[kCards] = {0, 1, 1024, 2500, 5000, 9000};

/* The caller's time-out of every ReqTran, in seconds, and the service's stall, beyond it. */
constexpr int kTimeoutS = 2;
constexpr int kStallMs = 3500;

inline std::uint32_t Fnv(const std::string& s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

inline std::vector<unsigned char> Bytes(std::size_t n, std::uint32_t seed) {
    std::vector<unsigned char> b(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<unsigned char>(seed >> 16);
    }
    return b;
}

/* An upload's content: 1 to 6000 bytes, from its name (an empty one would not be stored). */
inline std::vector<unsigned char> UploadContent(const std::string& name) {
    return Bytes(1 + Fnv(name) % 6000, Fnv(name + "!"));
}

inline std::string CardName(int card) { return "card" + std::to_string(card) + ".jpg"; }
inline std::vector<unsigned char> CardContent(int card) {
    return Bytes(kCardSizes[card - 1], static_cast<std::uint32_t>(card) * 7919u);
}

/* One transaction in a terminal's results file, space-separated:
 *   T process thread seq code journal rc trcd return ms upload card
 * (upload "-" when none, card 0 when none); a journal number that could not be drawn:
 *   J process thread seq rc
 * and the process's own figures at the end:
 *   E process fds_before fds_after rss_warm_kb rss_end_kb sanitized */

}  // namespace soak

#endif
