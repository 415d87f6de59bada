/* The wire protocol's names in namespace quenda, for the stand-in data service alone. It
 * stays only until the stand-in takes the names from wire/ itself; nothing else includes it
 * (Quenda, the tools and the tests take them from wire/). */
#ifndef QUENDA_PROTOCOL_H
#define QUENDA_PROTOCOL_H

#include "wire/checksum.h"
#include "wire/codes.h"
#include "wire/frame.h"
#include "wire/photo_block.h"

namespace quenda {

using namespace wire;

}  // namespace quenda

#endif
