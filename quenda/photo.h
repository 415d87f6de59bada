/* Photo files that follow a request or an answer on its connection, as checksummed blocks
 * of at most wire::kBlockData data bytes (the layout is in wire/photo_block.h). */
#ifndef QUENDA_PHOTO_H
#define QUENDA_PHOTO_H

#include <cstdint>

#include "transport.h"
#include "wire/photo_block.h"

namespace quenda {

/* Results of sending or receiving a photo file; the exchange turns every failure of an
 * upload into kTranUploadFailed and every failure of a download into kTranDownloadFailed. */
constexpr int kPhotoOk = 0;
/* A block could not be moved whole or checked, or the file could not be read or written. */
constexpr int kPhotoTransferFailed = -1;
/* Download: the name is refused (plat::photo_name_refusal), or the file cannot be created or
 * put in place. */
constexpr int kPhotoCannotStore = -2;
/* Upload: the name is refused (the same rule as a download's), or the file cannot be opened. */
constexpr int kPhotoCannotOpen = -4;

/* A download is at most this many blocks, so its announced length at most that many full
 * blocks (16 MiB, room for any photo a card system keeps): a length beyond is refused before
 * anything is written. */
constexpr int kMaxPhotoBlocks = 16384;
constexpr std::int32_t kMaxPhotoBytes = kMaxPhotoBlocks * wire::kBlockData;
static_assert(kMaxPhotoBytes == 16 * 1024 * 1024, "quenda.h and the guide state 16 MiB");

/* A photo to upload, opened before its request goes out. */
struct PhotoToSend {
    plat::File file;
    plat::FileIdentity identity;  // as opened: it is deleted only while it is still this file
    char name[48] = {};           // the record's PhotoFile, as the block heads announce it
    char opened[48] = {};         // the name as Windows opens it (plat::windows_name_length)
    char shown[320] = {};         // folder\opened as the system names it, for reasons
};

/* Opens folder\name to be sent, the name as Windows opens it (its trailing blanks and dots
 * dropped): a plain file (no link followed, no FIFO, device or folder), writable as the photo
 * has always had to be, whose length a block head can announce. kPhotoOk; kPhotoCannotOpen
 * when the name is refused (the reason says by which rule) or the file cannot be opened so
 * (nothing is deleted, nothing is sent). */
int OpenPhotoToSend(PhotoToSend& photo, const char* folder, const char* name);

/* Sends the opened photo from its first byte as blocks, exactly the length the heads
 * announce; the deadline (when given) earns each block's data at the floor rate once the
 * block went out.
 * kPhotoOk when every block went out (the file stays: the exchange deletes it once the
 * whole exchange succeeded); kPhotoTransferFailed when a block could not be sent whole, or
 * the file could not be rewound or read to its announced length (the file is kept; the
 * reason names its path, the block and what the system said). */
int SendPhotoFile(Channel& ch, PhotoToSend& photo, Deadline* deadline = nullptr);

/* After a whole success: deletes the photo from folder only while it is still the file
 * that was sent; a newer one written under its name meanwhile stays. */
void DeleteSentPhoto(PhotoToSend& photo, const char* folder);

/* Receives blocks into folder\name (subfolders of name must exist, and none is reached
 * through a link: such a name cannot be stored), the name as Windows opens it (its trailing
 * blanks and dots dropped). The bytes go into a new file beside it,
 * "<name>.~<process>-<n>", created afresh (a link planted at either name is never
 * followed), which replaces folder\name in one step once it is whole: a
 * failed download leaves an earlier file of that name as it was, and no part of itself.
 * Nothing past the announced length is written. kPhotoOk when the file came whole, or was
 * announced empty; kPhotoTransferFailed on a short receive, a checksum mismatch, a block
 * count outside 1..wire::kBlockData, a length above kMaxPhotoBytes or more than kMaxPhotoBlocks
 * blocks; kPhotoCannotStore when the name is refused (as an upload's would be; the reason
 * says by which rule) or the file cannot be created
 * or put in place (whatever stands at the path is left alone). The deadline (when given)
 * earns each block's data at the floor rate once it came, never what a head announces. */
int ReceivePhotoFile(Channel& ch, const char* folder, const char* name, Deadline* deadline = nullptr);

/* folder\name into out; false when it does not fit. */
bool JoinPath(char* out, std::size_t size, const char* folder, const char* name);

}  // namespace quenda

#endif
