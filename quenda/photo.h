/* Photo files that follow a request or an answer on its connection, as checksummed blocks
 * of at most 1024 data bytes. */
#ifndef QUENDA_PHOTO_H
#define QUENDA_PHOTO_H

#include <cstdint>

#include "transport.h"

namespace quenda {

/* The head of one file block, sent as this 76-byte image (little-endian). */
struct FILEHEAD {
    char Flag;             // '0'
    char FileName[40];     // the name after the first backslash of PhotoFile
    char KeyText[16];      // the fixed key string (the MD5 key)
    char Pad[3];
    std::int32_t FileLen;  // length of the whole file, the same in every block
    std::int32_t BlockNo;  // counting from 0
    std::int32_t DataLen;  // data bytes in this block, 1 to 1024
    std::int32_t Reserved;
};
static_assert(sizeof(FILEHEAD) == 76, "FILEHEAD is 76 bytes on the wire");

constexpr int kBlockData = 1024;
constexpr int kBlockHeadSize = 80;  // FILEHEAD and its checksum
/* A download is at most this many blocks, so its announced length at most that many full
 * blocks: a length beyond is refused before anything is written. */
constexpr int kMaxPhotoBlocks = 1024;
constexpr std::int32_t kMaxPhotoBytes = kMaxPhotoBlocks * kBlockData;

/* Sends folder\name as blocks. 0 when every block went out (the file stays: the exchange
 * deletes it once the answer has been checked); -4 when the name leaves the folder or the
 * file cannot be opened (nothing is deleted); -1 when a block could not be sent whole or
 * the file could not be read (the file is closed and kept for a repetition). */
int SendPhotoFile(Channel& ch, const char* folder, const char* name);

/* Receives blocks into folder\name (subfolders of name must exist). The bytes go into a
 * new file beside it, "<name>.~<process>-<n>", created afresh (a link planted at either
 * name is never followed), which replaces folder\name in one step once it is whole: a
 * failed download leaves an earlier file of that name as it was, and no part of itself.
 * Nothing past the announced length is written. 0 when the file came whole, or was
 * announced empty; -1 on a short receive, a checksum mismatch, a block count outside
 * 1..1024, a length above kMaxPhotoBytes or more than kMaxPhotoBlocks blocks; -2 when the
 * name leaves the folder or the file cannot be created or put in place (whatever stands
 * at the path is left alone). */
int ReceivePhotoFile(Channel& ch, const char* folder, const char* name);

/* folder\name into out; false when it does not fit. */
bool JoinPath(char* out, std::size_t size, const char* folder, const char* name);

}  // namespace quenda

#endif
