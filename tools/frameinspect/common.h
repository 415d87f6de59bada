/* What the frame inspector's parts share: the sizes it judges a frame by, its output
 * helpers and the ways it shows bytes. Internal to the tool. */
#ifndef CC_FRAMEINSPECT_COMMON_H
#define CC_FRAMEINSPECT_COMMON_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "ozmic.h"
#include "quenda/protocol.h"
#include "quenda/transport.h"

namespace inspect::detail {

// The sizes the terminal's receivers work with, so a frame is judged as a terminal would.
constexpr std::size_t kHeadBytes = quenda::kFrameHeadSize;
constexpr std::size_t kHeadPart = quenda::kHeadPartSize;
constexpr std::size_t kBlockHead = quenda::kBlockHeadSize;
constexpr std::size_t kFileHead = quenda::kBlockHeadChecksumAt;
constexpr std::int32_t kMaxBlockData = quenda::kBlockData;
constexpr std::int32_t kMaxAnswerBody = quenda::kMaxAnswerBody;
static_assert(kHeadBytes == 48 && kHeadPart == 52 && kFileHead == 76);
// The header's padding after KeyType and after Priv: zero as a terminal sends it.
constexpr std::size_t kKeyTypeGapAt = quenda::kFrameKeyTypeAt + 1;
constexpr std::size_t kKeyTypeGap = quenda::kFrameReportIdAt - kKeyTypeGapAt;
constexpr std::size_t kPrivGapAt = quenda::kFramePrivAt + 1;
constexpr std::size_t kPrivGap = quenda::kFrameDataLenAt - kPrivGapAt;
static_assert(kKeyTypeGapAt == 1 && kKeyTypeGap == 3 && kPrivGapAt == 9 && kPrivGap == 3);
constexpr std::size_t kMaxInputBytes = 64u << 20;
// Hex text is typed or pasted: a frame with every photo block a receiver takes (1024 of 1024
// bytes) is about 1.1 MB, so more is no capture, and a few '*' lines of hexdump -C cannot
// blow a tiny text up to the file limit.
constexpr std::size_t kMaxHexBytes = 2u << 20;
// Standard input is read up to this much text: 8 characters for each of those bytes, more
// than any of the hex forms spends ("hexdump -C" about 5).
constexpr std::size_t kMaxHexText = 8 * kMaxHexBytes;
constexpr const char* kMasked = "******** (masked; --show-secrets shows it)";

std::uint32_t le32(const unsigned char* p);
inline std::uint32_t sum32(const unsigned char* p, std::size_t n) { return quenda::Checksum32(p, n); }

// printf into *out, at most 1023 bytes a call.
void say(std::string* out, const char* fmt, ...);

// Up to `max` bytes as "0A 1B ...", and the count when there are more.
std::string hex(const unsigned char* p, std::size_t n, std::size_t max = 16);
// Printable ASCII as it is, in quotes; everything else as \xNN, so one value stays on one line.
std::string quoted(const unsigned char* p, std::size_t n);
std::string one_char(unsigned char c);
bool all_zero(const unsigned char* p, std::size_t n);

}  // namespace inspect::detail

#endif
