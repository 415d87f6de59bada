// CheckKeySync on any header and key: 0 exactly when the header's SyncStr is the key's check
// value, -1 otherwise, and a header built under a key always passes with that key.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ozmic.h"
#include "packproc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(BAGHEAD) + 16) return 0;
    BAGHEAD head;
    memcpy(&head, data, sizeof head);
    char key[16];
    memcpy(key, data + sizeof head, 16);
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key);

    unsigned char kcv[16];
    KeyCheckValue(k, kcv);
    const int rc = CheckKeySync(head, key);
    if (rc != (memcmp(kcv, head.SyncStr, 16) == 0 ? 0 : -1)) abort();

    BAGHEAD built;
    memset(&built, 0, sizeof built);
    PackHead(head.KeyType, head.ReportId, head.Priv, head.DataLen, head.BitMap, k, &built);
    if (CheckKeySync(built, key) != 0) abort();
    if (memcmp(built.BitMap, head.BitMap, 16) != 0 || built.DataLen != head.DataLen) abort();
    return 0;
}
