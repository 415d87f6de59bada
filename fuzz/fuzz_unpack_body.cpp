// Arbitrary received bodies into both unpackers. A body is either taken as it comes or,
// when the first byte names a catalogue entry, given that entry's code at offsets 3-6 so
// every list is walked deep. A refused body must leave the record exactly as it was.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dllproc.h"

namespace {

void Check(int (*unpack)(STR8583*, const BAGHEAD*, const char*, int, const MENUCON*, int),
           const std::vector<char>& body) {
    STR8583 rec;
    memset(&rec, 0xA5, sizeof rec);
    STR8583 before = rec;
    const int rc = unpack(&rec, nullptr, body.data(), static_cast<int>(body.size()), MenuCon, MENU_COUNT);
    if (rc != 0 && rc != -1) abort();
    if (rc == -1 && memcmp(&rec, &before, sizeof rec) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned pick = data[0];
    // Exactly the body's bytes on the heap, so reading one byte past it is caught.
    std::vector<char> body(data + 1, data + size);
    if (pick < MENU_COUNT && body.size() >= 7) memcpy(body.data() + BODY_CODE_OFFSET, MenuCon[pick].trcd, 4);
    Check(UnPackData, body);
    Check(UnRetPackData, body);
    return 0;
}
