/*
 * Builds and checks the two wire forms: a frame of head and body, and a photo block of head and
 * data, each part followed by its own checksum. The encoders return one complete buffer ready to
 * send; the check functions return an empty string on success and otherwise the reason. Integers
 * outside the raw BAGHEAD copy go through get_le32 and put_le32, so their byte order does not
 * depend on the machine.
 */
#include "standins/zennor/frame.h"

#include <cstring>

namespace zennor {

// Bitwise reflected CRC-32. With no bytes the result is the start value 0xFFFFFFFF, which is
// therefore the checksum of an empty body.
std::uint32_t checksum32(const void* data, std::size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= p[i];
        // The negated low bit is a mask of all ones or all zeros, so the polynomial is applied
        // only when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;  // no final complement: that is what tells this variant from the common one
}

std::uint32_t get_le32(const unsigned char* p) {
    // Each byte is widened before the shift; as a plain int, a high byte of 0x80 or more would not
    // fit after moving 24 places.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_le32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The head is copied as it lies in memory, so the layout of BAGHEAD is the wire layout. The body
// may be null when body_len is 0.
std::vector<unsigned char> encode_frame(const BAGHEAD& head, const unsigned char* body, std::size_t body_len) {
    std::vector<unsigned char> out(kHeadPartBytes + body_len + kSumBytes);
    std::memcpy(out.data(), &head, kHeadBytes);
    put_le32(out.data() + kHeadBytes, checksum32(out.data(), kHeadBytes));
    if (body_len != 0) std::memcpy(out.data() + kHeadPartBytes, body, body_len);
    put_le32(out.data() + kHeadPartBytes + body_len, checksum32(body, body_len));
    return out;
}

// The part must hold the head and the four checksum bytes after it. The outputs are written only
// on success.
std::string check_head_part(const unsigned char* part, std::size_t max_body, BAGHEAD* head, std::size_t* body_len) {
    if (checksum32(part, kHeadBytes) != get_le32(part + kHeadBytes)) return "header checksum";
    BAGHEAD h;
    std::memcpy(&h, part, kHeadBytes);
    // The negative test must come before the cast, which would turn -8 into a huge size.
    if (h.DataLen < 0 || h.DataLen % wire::kSealedBodyUnit != 0 || static_cast<std::size_t>(h.DataLen) > max_body)
        return "DataLen " + std::to_string(h.DataLen) + " out of range";
    *head = h;
    *body_len = static_cast<std::size_t>(h.DataLen);
    return {};
}

std::string check_body(const unsigned char* body_and_sum, std::size_t body_len) {
    if (checksum32(body_and_sum, body_len) != get_le32(body_and_sum + body_len)) return "body checksum";
    return {};
}

std::vector<unsigned char> encode_block(const std::string& name, const char* key, std::uint32_t file_length,
                                        std::int32_t number, const unsigned char* data, std::int32_t count) {
    // The head announces count exactly as given, even when negative; only the bytes really copied
    // are clamped at zero.
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::vector<unsigned char> out(kBlockHeadBytes + n + kSumBytes, 0);
    out[wire::kBlockFlagAt] = wire::kBlockFlag;
    std::memcpy(out.data() + wire::kBlockFileNameAt, name.data(),
                name.size() < kFileNameBytes ? name.size() : kFileNameBytes);
    // The key may fill its field without a terminator; a shorter one is padded by the zeros the
    // buffer starts with.
    std::memcpy(out.data() + wire::kBlockKeyTextAt, key, strnlen(key, wire::kBlockKeyTextSize));
    put_le32(out.data() + wire::kBlockFileLenAt, file_length);
    put_le32(out.data() + wire::kBlockNoAt, static_cast<std::uint32_t>(number));
    put_le32(out.data() + wire::kBlockDataLenAt, static_cast<std::uint32_t>(count));
    // Must follow all the head fields, since it covers every byte before itself.
    put_le32(out.data() + wire::kBlockHeadChecksumAt, checksum32(out.data(), wire::kBlockHeadChecksumAt));
    if (n != 0) std::memcpy(out.data() + kBlockHeadBytes, data, n);
    put_le32(out.data() + kBlockHeadBytes + n, checksum32(out.data() + kBlockHeadBytes, n));
    return out;
}

// Only the checksum is tested: number and count come back as announced and may be negative, so a
// caller must check their range before using them as sizes.
std::string check_block_head(const unsigned char* head80, BlockHead* out) {
    if (checksum32(head80, wire::kBlockHeadChecksumAt) != get_le32(head80 + wire::kBlockHeadChecksumAt))
        return "block head checksum";
    const char* name = reinterpret_cast<const char*>(head80) + wire::kBlockFileNameAt;
    out->name.assign(name, strnlen(name, kFileNameBytes));
    out->length = get_le32(head80 + wire::kBlockFileLenAt);
    out->number = static_cast<std::int32_t>(get_le32(head80 + wire::kBlockNoAt));
    out->count = static_cast<std::int32_t>(get_le32(head80 + wire::kBlockDataLenAt));
    return {};
}

// Drops only the first folder: "a\b\c.jpg" is announced as "b\c.jpg", then cut to the name field's
// size.
std::string announced_name(const std::string& photo_file) {
    const std::size_t slash = photo_file.find('\\');
    std::string name = slash == std::string::npos ? photo_file : photo_file.substr(slash + 1);
    if (name.size() > kFileNameBytes) name.resize(kFileNameBytes);
    return name;
}

}  // namespace zennor
