/* A photo file travels after its frame as blocks: the block head (FILEHEAD), its checksum,
 * 1 to kBlockData data bytes and their checksum. An empty file is one head announcing
 * FileLen 0 and DataLen 0, with no data. The head travels as its little-endian memory
 * image. */
#ifndef WIRE_PHOTO_BLOCK_H
#define WIRE_PHOTO_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "wire/checksum.h"

namespace wire {

struct FILEHEAD {
    char Flag;          // kBlockFlag
    char FileName[40];  // the name after the first backslash of PhotoFile
    char KeyText[16];   // the fixed key string (the MD5 key)
    char Pad[3];
    std::int32_t FileLen;  // length of the whole file, the same in every block
    std::int32_t BlockNo;  // counting from 0
    std::int32_t DataLen;  // data bytes in this block, 1 to kBlockData
    std::int32_t Reserved;
};
constexpr char kBlockFlag = '0';
constexpr int kBlockFlagAt = offsetof(FILEHEAD, Flag);
constexpr int kBlockFileNameAt = offsetof(FILEHEAD, FileName);
constexpr int kBlockKeyTextAt = offsetof(FILEHEAD, KeyText);
constexpr int kBlockFileLenAt = offsetof(FILEHEAD, FileLen);
constexpr int kBlockNoAt = offsetof(FILEHEAD, BlockNo);
constexpr int kBlockDataLenAt = offsetof(FILEHEAD, DataLen);
constexpr int kBlockReservedAt = offsetof(FILEHEAD, Reserved);
constexpr int kBlockFileNameSize = sizeof(FILEHEAD::FileName);
constexpr int kBlockKeyTextSize = sizeof(FILEHEAD::KeyText);
// The wire layout; a compiler or packing change that moves a member stops the build.
static_assert(kBlockFlagAt == 0 && kBlockFileNameAt == 1 && kBlockKeyTextAt == 41 && kBlockFileLenAt == 60 &&
              kBlockNoAt == 64 && kBlockDataLenAt == 68 && kBlockReservedAt == 72);
static_assert(sizeof(FILEHEAD) == 76, "FILEHEAD is 76 bytes on the wire");
constexpr int kBlockHeadChecksumAt = static_cast<int>(sizeof(FILEHEAD));
constexpr int kBlockHeadSize = kBlockHeadChecksumAt + kChecksumSize;  // FILEHEAD and its checksum
constexpr int kBlockDataAt = kBlockHeadSize;
constexpr int kBlockData = 1024;  // data bytes of a full block

}  // namespace wire

#endif
