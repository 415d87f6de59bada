/* The wire format as the data service sees it: checksummed message frames and photo
 * blocks. Written apart from the client library on purpose (a bitwise checksum, its own
 * parsers), so the two sides check each other. Pure functions over byte buffers. */
#ifndef ZENNOR_FRAME_H
#define ZENNOR_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ozmic.h"
#include "str8583.h"
#include "wire/frame.h"
#include "wire/photo_block.h"

namespace zennor {

/* The layout is named from the wire module; the checksum and the parsers below are the
 * stand-in's own. */
constexpr std::size_t kHeadBytes = wire::kFrameHeadSize;    /* BAGHEAD image */
constexpr std::size_t kHeadPartBytes = wire::kHeadPartSize; /* header and its checksum */
constexpr std::size_t kSumBytes = wire::kChecksumSize;
constexpr std::size_t kMaxRequestBody = OZMIC_BODY_MAX;       /* what the unpacking export can open */
constexpr std::size_t kMaxAnswerBody = wire::kMaxAnswerBody;  /* what a terminal's answer buffer holds */
constexpr std::size_t kBlockHeadBytes = wire::kBlockHeadSize; /* FILEHEAD and its checksum */
constexpr std::size_t kMaxBlockData = wire::kBlockData;
constexpr std::size_t kFileNameBytes = wire::kBlockFileNameSize;

/* CRC-32/JAMCRC: reflected 0xEDB88320, register from 0xFFFFFFFF, no final complement.
 * Bit by bit, no table. 0xFFFFFFFF for no bytes; 0xCADBBE3D for "abc". */
std::uint32_t checksum32(const void* data, std::size_t count);

std::uint32_t get_le32(const unsigned char* p);
void put_le32(unsigned char* p, std::uint32_t v);

/* Header, its checksum, body, its checksum. */
std::vector<unsigned char> encode_frame(const BAGHEAD& head, const unsigned char* body, std::size_t body_len);

/* Checks the 52-byte header part: "" when good (the header is copied to *head and its
 * DataLen to *body_len), else the reason. The body may be at most max_body bytes and a
 * multiple of 16. */
std::string check_head_part(const unsigned char* part, std::size_t max_body, BAGHEAD* head, std::size_t* body_len);
/* Checks body + 4 checksum bytes: "" or the reason. */
std::string check_body(const unsigned char* body_and_sum, std::size_t body_len);

/* One photo block head as received. */
struct BlockHead {
    std::string name;         /* the file name the sender announced */
    std::uint32_t length = 0; /* of the whole file */
    std::int32_t number = 0;
    std::int32_t count = 0; /* data bytes in this block */
};

/* Block: FILEHEAD (76), its checksum, the data, their checksum. `key` is the fixed
 * 16-character string of the head. */
std::vector<unsigned char> encode_block(const std::string& name, const char* key, std::uint32_t file_length,
                                        std::int32_t number, const unsigned char* data, std::int32_t count);

/* Checks an 80-byte block head: "" and *out filled, or the reason. Counts are not
 * judged here (the caller knows what it expects). */
std::string check_block_head(const unsigned char* head80, BlockHead* out);

/* The name a block head announces for a PhotoFile: the text after its first backslash,
 * or all of it; at most 40 bytes. */
std::string announced_name(const std::string& photo_file);

}  // namespace zennor

#endif
