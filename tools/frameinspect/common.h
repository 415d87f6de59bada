/* What the frame inspector's parts share: the sizes it judges a frame by, its output
 * helpers and the ways it shows bytes. Internal to the tool. */
#ifndef CC_FRAMEINSPECT_COMMON_H
#define CC_FRAMEINSPECT_COMMON_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "ozmic.h"
#include "wire/checksum.h"
#include "wire/codes.h"
#include "wire/frame.h"
#include "wire/photo_block.h"

namespace inspect::detail {

// The sizes of the wire protocol, as the tool's parts count bytes, so a frame is judged as a
// terminal would.
constexpr std::size_t kHeadBytes = wire::kFrameHeadSize;
constexpr std::size_t kHeadPart = wire::kHeadPartSize;
constexpr std::size_t kBlockHead = wire::kBlockHeadSize;
constexpr std::size_t kFileHead = wire::kBlockHeadChecksumAt;
constexpr std::int32_t kMaxBlockData = wire::kBlockData;
constexpr std::int32_t kMaxAnswerBody = wire::kMaxAnswerBody;
// The header's padding after KeyType and after Priv: zero as a terminal sends it.
constexpr std::size_t kKeyTypeGapAt = wire::kFrameKeyTypeGapAt;
constexpr std::size_t kKeyTypeGap = wire::kFrameKeyTypeGapSize;
constexpr std::size_t kPrivGapAt = wire::kFramePrivGapAt;
constexpr std::size_t kPrivGap = wire::kFramePrivGapSize;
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
inline std::uint32_t sum32(const unsigned char* p, std::size_t n) { return wire::Checksum32(p, n); }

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
