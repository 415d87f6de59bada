/* Photo files that follow a request or an answer on its connection, as checksummed blocks
 * of at most kBlockData data bytes (the layout is in protocol.h). */
#ifndef QUENDA_PHOTO_H
#define QUENDA_PHOTO_H

#include <cstdint>

#include "transport.h"

namespace quenda {

/* Sends folder\name as blocks. kPhotoOk when every block went out (the file stays: the
 * exchange deletes it once the answer has been checked); kPhotoCannotOpen when the name
 * leaves the folder or the file cannot be opened (nothing is deleted); kPhotoTransferFailed
 * when a block could not be sent whole or the file could not be read (the file is closed
 * and kept for a repetition). */
int SendPhotoFile(Channel& ch, const char* folder, const char* name);

/* Receives blocks into folder\name (subfolders of name must exist). The bytes go into a
 * new file beside it, "<name>.~<process>-<n>", created afresh (a link planted at either
 * name is never followed), which replaces folder\name in one step once it is whole: a
 * failed download leaves an earlier file of that name as it was, and no part of itself.
 * Nothing past the announced length is written. kPhotoOk when the file came whole, or was
 * announced empty; kPhotoTransferFailed on a short receive, a checksum mismatch, a block
 * count outside 1..kBlockData, a length above kMaxPhotoBytes or more than kMaxPhotoBlocks
 * blocks; kPhotoCannotStore when the name leaves the folder or the file cannot be created
 * or put in place (whatever stands at the path is left alone). */
int ReceivePhotoFile(Channel& ch, const char* folder, const char* name);

/* folder\name into out; false when it does not fit. */
bool JoinPath(char* out, std::size_t size, const char* folder, const char* name);

}  // namespace quenda

#endif
