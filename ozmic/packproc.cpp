// The packing exports: record -> header + sealed body and back. Everything lives on the
// caller's stack for one call; nothing is allocated, nothing is shared. A plain body is
// wiped on every way out of the call that held it; the schedules stay in the thread's cache
// (keycache.h).
#include "packproc.h"

#include <cstring>

#include "deskey.h"
#include "dllproc.h"
#include "keycache.h"
#include "ozmic.h"
#include "platform/securewipe.h"
#include "wire/frame.h"

static_assert(BODY_MAX == OZMIC_BODY_MAX && BODY_MAX % wire::kSealedBodyUnit == 0,
              "a body buffer holds every filled body");

namespace {

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

using ozmic::CachedDoubleKey;
using ozmic::DoubleKeySchedule;

int Transform(const DoubleKeySchedule& k, const char* in, int len, char* out, int* outLen) noexcept {
    return CDesKey::EnDe_crypt(in, len, out, outLen, k.KnL, k.KnR, k.Kn3);
}

void FillHead(const unsigned char* DesKey, char KeyType, int32_t ReportId, char Priv, int32_t DataLen,
              const unsigned char* BitMap, BAGHEAD* BagHead) noexcept {
    BagHead->KeyType = KeyType;
    BagHead->ReportId = ReportId;
    BagHead->Priv = Priv;
    BagHead->DataLen = DataLen;
    std::memcpy(BagHead->SyncStr, ozmic::CachedKeyCheckValue(DesKey), sizeof BagHead->SyncStr);
    std::memcpy(BagHead->BitMap, BitMap, sizeof BagHead->BitMap);
}

int PackSealed(bool answer, const STR8583* rec, char keyType, const char* key, int reportId, char priv, BAGHEAD* head,
               char* packed, int* lenPacked) noexcept {
    if (head) std::memset(head, 0, sizeof *head);
    if (answer && packed) std::memset(packed, 0, BODY_MAX);
    if (!rec || !key || !head || !packed || !lenPacked) return -1;

    char plain[BODY_MAX];
    const plat::ScopedWipe wipe_plain(plain, sizeof plain);
    int n = 0;
    if ((answer ? RetPack(rec, plain, &n) : Pack(rec, plain, &n)) != 0) return -1;

    const DoubleKeySchedule& k = CachedDoubleKey(Bytes(key), CDesKey::EN0);
    int sealed = 0;
    Transform(k, plain, n, packed, &sealed);  // the '0' fill goes into a copy of the last unit

    static const unsigned char kNoMarker[sizeof wire::kVersionMarker] = {};
    FillHead(Bytes(key), keyType, reportId, priv, sealed, answer ? kNoMarker : Bytes(wire::kVersionMarker), head);
    *lenPacked = sealed;
    return 0;
}

int UnpackSealed(bool answer, STR8583* rec, const char* key, const char* packed, const int* lenPacked) noexcept {
    if (!rec) return -1;
    std::memset(rec, 0, sizeof *rec);
    if (!key || !packed || !lenPacked) return -1;
    const int len = *lenPacked;

    char plain[BODY_MAX];
    std::memset(plain, 0, sizeof plain);
    const plat::ScopedWipe wipe_plain(plain, sizeof plain);
    // A length outside the body buffer is refused before a byte is read.
    if (ProcRecvPkg(packed, Bytes(key), nullptr, plain, len) != 0) return -1;

    // The body unpackers refuse a body shorter than its fields (fill included, the stated
    // length bounds them) and then leave the record as it was: all zero.
    return (answer ? UnRetPackData : UnPackData)(rec, nullptr, plain, len, MenuCon, MENU_COUNT);
}

}  // namespace

void KeyCheckValue(const unsigned char* DesKey, unsigned char* out16) noexcept {
    std::memcpy(out16, ozmic::CachedKeyCheckValue(DesKey), 16);
}

void PackHead(char KeyType, int32_t ReportId, char Priv, int32_t DataLen, const unsigned char* BitMap,
              const unsigned char* DesKey, BAGHEAD* BagHead) noexcept {
    FillHead(DesKey, KeyType, ReportId, Priv, DataLen, BitMap, BagHead);
}

int ProcSendPkg(char* InPut, const unsigned char* DesKey, const unsigned char*, char* OutPut, int* Len) noexcept {
    // The engine's documented form: the '0' fill goes into InPut itself.
    const int r = *Len % 16;
    if (r > 0) {
        std::memset(InPut + *Len, '0', static_cast<unsigned>(16 - r));
        *Len += 16 - r;
    }
    return Transform(CachedDoubleKey(DesKey, CDesKey::EN0), InPut, *Len, OutPut, Len);
}

int ProcRecvPkg(const char* InPut, const unsigned char* DesKey, const unsigned char*, char* OutPut, int Len) noexcept {
    if (Len < 0 || Len > BODY_MAX) return -1;
    int n = 0;
    // InPut is only read: a short last unit is filled in a copy.
    return Transform(CachedDoubleKey(DesKey, CDesKey::DE1), InPut, Len, OutPut, &n);
}

extern "C" {

CC_EXPORT int PackProc(const STR8583* vPkg8583, char vKeyType, const char* vDesKey, const char*, int vReportID,
                       char vPriv, BAGHEAD* vBagHead, char* vPacked, int* vLenPacked) {
    return PackSealed(false, vPkg8583, vKeyType, vDesKey, vReportID, vPriv, vBagHead, vPacked, vLenPacked);
}

CC_EXPORT int RetPackProc(const STR8583* vPkg8583, char vKeyType, const char* vDesKey, const char*, int vReportID,
                          char vPriv, BAGHEAD* vBagHead, char* vPacked, int* vLenPacked) {
    return PackSealed(true, vPkg8583, vKeyType, vDesKey, vReportID, vPriv, vBagHead, vPacked, vLenPacked);
}

CC_EXPORT int UnPackProc(STR8583* vPkg8583, const char* vDesKey, const char*, const BAGHEAD*, const char* vPacked,
                         const int* vLenPacked) {
    return UnpackSealed(false, vPkg8583, vDesKey, vPacked, vLenPacked);
}

CC_EXPORT int UnRetPackProc(STR8583* vPkg8583, const char* vDesKey, const char*, const BAGHEAD*, const char* vPacked,
                            const int* vLenPacked) {
    return UnpackSealed(true, vPkg8583, vDesKey, vPacked, vLenPacked);
}

CC_EXPORT int CheckKeySync(BAGHEAD BagHead, const char* DesKey) {
    if (!DesKey) return -1;
    unsigned char kcv[16];
    KeyCheckValue(Bytes(DesKey), kcv);
    return std::memcmp(kcv, BagHead.SyncStr, sizeof kcv) == 0 ? 0 : -1;
}

}  // extern "C"
