/* A message on the wire is one frame: the header (BAGHEAD, defined with its layout in the
 * public str8583.h), its checksum, the sealed body (DataLen bytes) and the body's checksum.
 * The header travels as the record's little-endian memory image; its offsets are named here
 * from the record. */
#ifndef WIRE_FRAME_H
#define WIRE_FRAME_H

#include <cstddef>

#include "str8583.h"
#include "wire/checksum.h"

namespace wire {

/* ---- The header ---------------------------------------------------------------------- */
constexpr int kFrameHeadSize = static_cast<int>(sizeof(BAGHEAD));
constexpr int kFrameKeyTypeAt = offsetof(BAGHEAD, KeyType);
constexpr int kFrameReportIdAt = offsetof(BAGHEAD, ReportId);
constexpr int kFramePrivAt = offsetof(BAGHEAD, Priv);
constexpr int kFrameDataLenAt = offsetof(BAGHEAD, DataLen);
constexpr int kFrameSyncStrAt = offsetof(BAGHEAD, SyncStr);
constexpr int kFrameBitMapAt = offsetof(BAGHEAD, BitMap);
/* The padding after KeyType and after Priv: written as zero, never read. */
constexpr int kFrameKeyTypeGapAt = kFrameKeyTypeAt + static_cast<int>(sizeof(BAGHEAD::KeyType));
constexpr int kFrameKeyTypeGapSize = kFrameReportIdAt - kFrameKeyTypeGapAt;
constexpr int kFramePrivGapAt = kFramePrivAt + static_cast<int>(sizeof(BAGHEAD::Priv));
constexpr int kFramePrivGapSize = kFrameDataLenAt - kFramePrivGapAt;

/* KeyType: which key sealed the body. */
constexpr char kKeyTypeStatic = '0';
constexpr char kKeyTypeSession = '1';

/* A request's BitMap: this marker, no terminator; an answer's BitMap is zero. */
inline constexpr char kVersionMarker[sizeof(BAGHEAD::BitMap)] = {'V', 'q', 'a', '_', 'V', 'e', 'r', 's',
                                                                 'i', 'o', 'n', '3', '.', '1', '.', '2'};
static_assert(kVersionMarker[sizeof kVersionMarker - 1] != '\0', "the marker fills BitMap");

/* ---- The frame ----------------------------------------------------------------------- */
constexpr int kFrameHeadChecksumAt = kFrameHeadSize;
constexpr int kHeadPartSize = kFrameHeadSize + kChecksumSize;  // BAGHEAD and its checksum
constexpr int kFrameBodyAt = kHeadPartSize;
/* The bytes of a frame besides its body. */
constexpr int kFrameOverhead = kHeadPartSize + kChecksumSize;
/* A sealed body's length (DataLen) is a multiple of this. */
constexpr int kSealedBodyUnit = 16;
/* A terminal receives an answer's body and its checksum into this many bytes: a longer
 * answer body is refused. */
constexpr int kAnswerBufferSize = 4096;
constexpr int kMaxAnswerBody = kAnswerBufferSize - kChecksumSize;

}  // namespace wire

#endif
