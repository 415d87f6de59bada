/* What the terminal and the data service agree on beyond the record: the transaction and
 * return codes this client gives a meaning, the results of a transaction, and the byte
 * layout of a message frame and of a photo block. Each is named here once; the code uses
 * the names. Frames and blocks are the little-endian memory images of their records. */
#ifndef QUENDA_PROTOCOL_H
#define QUENDA_PROTOCOL_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ozmic.h"
#include "str8583.h"

namespace quenda {

/* ---- Codes ------------------------------------------------------------------------------
 * A transaction code (TrCd) and a return code (Return) are four characters, held in the
 * record as zero-terminated texts of five bytes. */
constexpr std::size_t kCodeWidth = 4;
constexpr std::size_t kCodeSize = kCodeWidth + 1;  // with the terminator
using Code = char[kCodeSize];
static_assert(sizeof(STR8583::TrCd) == kCodeSize && sizeof(STR8583::Return) == kCodeSize);

/* The sign-on: under the static key; its answer brings the session key, the work date, the
 * clock time and the journal base. */
inline constexpr Code kCodeSignOn = "3700";
/* The keys are out of step: an answer with this code makes the client sign on and repeat
 * the request once. The client also marks a failed exchange with it. */
inline constexpr Code kCodeKeyLost = "4400";
/* The codes that always travel under the static key (compared by their number). */
inline constexpr const char* kStaticKeyCodes[] = {kCodeSignOn, "4100", "4200", kCodeKeyLost};

/* The answer's Return on success. */
inline constexpr Code kReturnOk = "0000";
/* Return after an answer under the session key failed the key check (with TrCd
 * kCodeKeyLost): the service may have run the request; its outcome is unknown. */
inline constexpr Code kReturnKeyCheckFailed = "-144";
/* Return after a sign-on answered kReturnOk without a whole session key in Dynamickey. */
inline constexpr Code kReturnNoSessionKey = "-145";
/* The characters of a session key. */
constexpr std::size_t kSessionKeyLength = 16;
static_assert(sizeof(STR8583::Dynamickey) == kSessionKeyLength + 1);

/* The number a code's digits spell, as atoi reads it. */
constexpr int CodeNumber(const char* code) {
    int n = 0;
    for (std::size_t i = 0; i < kCodeWidth && code[i] >= '0' && code[i] <= '9'; ++i) n = n * 10 + (code[i] - '0');
    return n;
}

/* True when the field's four characters are the code. */
inline bool IsCode(const Code& field, const Code& code) { return std::memcmp(field, code, kCodeWidth) == 0; }
/* Writes the code with its terminator: the field then reads exactly the code. */
inline void PutCode(Code& field, const Code& code) { std::memcpy(field, code, kCodeSize); }
/* Writes the code's four characters over the field's first four and leaves its fifth byte:
 * how a failed exchange marks TrCd ("TrCd begins with 4400"). */
inline void OverwriteCode(Code& field, const Code& code) { std::memcpy(field, code, kCodeWidth); }

/* ---- Results of ReqTran, ReqTranTime and one exchange (include/quenda.h says what each
 * leaves in the record) ------------------------------------------------------------------- */
/* Answered (whatever its Return), or answered "4400" where no repeat follows. */
constexpr int kTranOk = 0;
/* No connection, or the request could not be packed or sent whole; or the first sign-on
 * got no connection or was refused. */
constexpr int kTranNotSent = -1;
/* The photo to upload could not be sent. */
constexpr int kTranUploadFailed = -2;
/* The answer was not received whole or failed a check (the key check included: a new
 * sign-on follows, no repeat), or was for another code; or the sign-on after an answer
 * "4400" failed; or the first sign-on's answer could not be taken (nothing sent). */
constexpr int kTranAnswerFailed = -3;
/* Answered, but the photo download failed. */
constexpr int kTranDownloadFailed = -4;

/* Results of sending or receiving a photo file; the exchange turns every failure of an
 * upload into kTranUploadFailed and every failure of a download into kTranDownloadFailed. */
constexpr int kPhotoOk = 0;
/* A block could not be moved whole or checked, or the file could not be read or written. */
constexpr int kPhotoTransferFailed = -1;
/* Download: the name leaves the folder, or the file cannot be created or put in place. */
constexpr int kPhotoCannotStore = -2;
/* Upload: the name leaves the folder, or the file cannot be opened. */
constexpr int kPhotoCannotOpen = -4;

/* ---- Frame ------------------------------------------------------------------------------
 * A message is one frame: the header (BAGHEAD), its checksum, the sealed body (DataLen
 * bytes) and the body's checksum. Checksums are 4 bytes, little-endian (Checksum32). */
constexpr int kChecksumSize = 4;
static_assert(std::endian::native == std::endian::little,
              "frames and blocks are sent as the little-endian memory image of their records");
/* A checksum as it lies in a frame or a block. */
inline void PutChecksum(unsigned char* at, std::uint32_t sum) { std::memcpy(at, &sum, kChecksumSize); }
inline std::uint32_t ChecksumAt(const unsigned char* at) {
    std::uint32_t sum;
    std::memcpy(&sum, at, kChecksumSize);
    return sum;
}
constexpr int kFrameHeadSize = static_cast<int>(sizeof(BAGHEAD));
static_assert(kFrameHeadSize == 48, "the header is 48 bytes on the wire");
/* Where the header's fields lie in the frame (the record's own layout, checked in
 * str8583.h). */
constexpr int kFrameKeyTypeAt = offsetof(BAGHEAD, KeyType);
constexpr int kFrameReportIdAt = offsetof(BAGHEAD, ReportId);
constexpr int kFramePrivAt = offsetof(BAGHEAD, Priv);
constexpr int kFrameDataLenAt = offsetof(BAGHEAD, DataLen);
constexpr int kFrameSyncStrAt = offsetof(BAGHEAD, SyncStr);
constexpr int kFrameBitMapAt = offsetof(BAGHEAD, BitMap);
constexpr int kFrameHeadChecksumAt = kFrameHeadSize;
constexpr int kHeadPartSize = kFrameHeadSize + kChecksumSize;  // BAGHEAD and its checksum
constexpr int kFrameBodyAt = kHeadPartSize;
/* The bytes of a frame besides its body. */
constexpr int kFrameOverhead = kHeadPartSize + kChecksumSize;
static_assert(kHeadPartSize == 52 && kFrameOverhead == 56);
/* A sealed body's length is a multiple of this. */
constexpr int kSealedBodyUnit = 16;
/* What Ozmic packs and opens a body in: a longer answer body cannot be unpacked. */
constexpr int kMaxUnpackBody = OZMIC_BODY_MAX;
static_assert(kMaxUnpackBody % kSealedBodyUnit == 0);

/* The request frame is assembled in this buffer. */
constexpr int kRequestFrameSize = 2048;
constexpr int kMaxRequestBody = kRequestFrameSize - kFrameOverhead;
static_assert(kMaxRequestBody >= kMaxUnpackBody, "every packed body fits the request frame");
/* The answer body and its checksum are received into this buffer. */
constexpr int kAnswerBufferSize = 4096;
constexpr int kMaxAnswerBody = kAnswerBufferSize - kChecksumSize;
static_assert(kAnswerBufferSize >= kHeadPartSize, "the header part is received into it first");

/* ---- Photo block ------------------------------------------------------------------------
 * A photo file travels as blocks after the frame: the block head (FILEHEAD), its checksum,
 * 1 to kBlockData data bytes and their checksum. An empty file is one head announcing
 * FileLen 0 and DataLen 0, with no data. */
struct FILEHEAD {
    char Flag;             // kBlockFlag
    char FileName[40];     // the name after the first backslash of PhotoFile
    char KeyText[16];      // the fixed key string (the MD5 key)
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
/* A download is at most this many blocks, so its announced length at most that many full
 * blocks: a length beyond is refused before anything is written. */
constexpr int kMaxPhotoBlocks = 1024;
constexpr std::int32_t kMaxPhotoBytes = kMaxPhotoBlocks * kBlockData;

}  // namespace quenda

#endif
