// Arbitrary received messages into both unpacking exports: any header, any claimed length,
// any key and sealed bytes. Input: flags, a 32-bit length, the 48-byte header, the 16 key
// bytes, then the body. With flag bit 1 the body is taken as a plain body, given a catalogue
// code and sealed first, so the unpackers open real bodies and walk every list deep; the
// length may still disagree with it. Whatever comes in: a result of 0 or -1, an all-zero
// record on -1, and the sealed bytes (exactly their size on the heap) neither read past nor
// written.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dllproc.h"
#include "ozmic.h"
#include "packproc.h"

namespace {
constexpr size_t kPrefix = 1 + 4 + sizeof(BAGHEAD) + 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix) return 0;
    const uint8_t flags = data[0];
    int32_t len;
    memcpy(&len, data + 1, 4);
    BAGHEAD head;
    memcpy(&head, data + 5, sizeof head);
    char key[16];
    memcpy(key, data + 5 + sizeof head, 16);
    std::vector<char> body(data + kPrefix, data + size);

    if ((flags & 2) && !body.empty() && body.size() <= BODY_MAX) {
        char plain[BODY_MAX] = {};
        memcpy(plain, body.data(), body.size());
        if (body.size() >= 7) memcpy(plain + BODY_CODE_OFFSET, MenuCon[flags % MENU_COUNT].trcd, 4);
        int n = static_cast<int>(body.size());
        char sealed[BODY_MAX];
        ProcSendPkg(plain, reinterpret_cast<const unsigned char*>(key), nullptr, sealed, &n);
        body.assign(sealed, sealed + n);
        // Mostly the true length; sometimes a little off either way.
        len = (flags & 4) ? n + static_cast<int8_t>(len) : n;
    }
    const std::vector<char> before = body;
    // A claimed length beyond the bytes at hand cannot be given to the export honestly: the
    // caller's buffer must hold what the length says, unless the export refuses it unread.
    if (len > 0 && len <= BODY_MAX && static_cast<size_t>(len) > body.size()) len = static_cast<int32_t>(body.size());

    STR8583 rec;
    memset(&rec, 0xA5, sizeof rec);
    const int rc = (flags & 1) ? UnRetPackProc(&rec, key, nullptr, &head, body.data(), &len)
                               : UnPackProc(&rec, key, nullptr, &head, body.data(), &len);
    if (rc != 0 && rc != -1) abort();
    if (rc == -1) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&rec);
        for (size_t i = 0; i < sizeof rec; ++i)
            if (p[i]) abort();
    }
    if (body != before) abort();
    return 0;
}
