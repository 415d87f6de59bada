/* The checksum behind every frame part and every photo-block part: 4 bytes, little-endian,
 * right after the bytes it covers. */
#ifndef WIRE_CHECKSUM_H
#define WIRE_CHECKSUM_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wire {

constexpr int kChecksumSize = 4;
static_assert(kChecksumSize == sizeof(std::uint32_t));
static_assert(std::endian::native == std::endian::little,
              "frames and blocks are sent as the little-endian memory image of their records");

namespace detail {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
inline constexpr auto kCrcTable = MakeCrcTable();

}  // namespace detail

/* CRC-32/JAMCRC: the reflected IEEE CRC started at 0xFFFFFFFF without the final complement
 * (0xFFFFFFFF for no bytes, 0xCADBBE3D for "abc"). */
inline std::uint32_t Checksum32(const void* data, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) c = detail::kCrcTable[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c;
}

/* A checksum as it lies in a frame or a block. */
inline void PutChecksum(unsigned char* at, std::uint32_t sum) { std::memcpy(at, &sum, kChecksumSize); }
inline std::uint32_t ChecksumAt(const unsigned char* at) {
    std::uint32_t sum;
    std::memcpy(&sum, at, kChecksumSize);
    return sum;
}

}  // namespace wire

#endif
