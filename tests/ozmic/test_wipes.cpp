// Ozmic leaves no key schedule behind in an engine object it is done with, and no plain text
// in the stack below its callers once a packing export returns, whichever way it returns.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "deskey.h"
#include "ozmic.h"

namespace {

TEST(Wipes, AnEngineObjectTakesItsSchedulesWithIt) {
    alignas(CDesKey) unsigned char storage[sizeof(CDesKey)];
    std::memset(storage, 0, sizeof storage);
    CDesKey* k = new (storage) CDesKey;
    k->des2key(reinterpret_cast<const unsigned char*>("7F3A91C4E2B8065D"), CDesKey::EN0);
    const auto bytes = [&] { return std::string(reinterpret_cast<char*>(storage), sizeof storage); };
    ASSERT_NE(std::string::npos, bytes().find_first_not_of('\0'));
    k->~CDesKey();
    // Every byte: a schedule, or anything else the object carried beside it.
    EXPECT_EQ(std::string::npos, bytes().find_first_not_of('\0'));
}

// Eight bytes that stand in for a secret: a "4501" request carries PhotoFile, here the
// marker over and over, so any piece of its plain body holds it whole.
constexpr char kMarker[] = "Zq7#Marx";
constexpr std::size_t kMarkerLen = sizeof kMarker - 1;
constexpr std::size_t kScanBytes = 16384;

// What the frames of a call that just returned left in the stack below the caller: this
// frame lands where theirs were. The asm tells the compiler the area may have been written,
// so reading it is reading memory, not an uninitialised value.
[[gnu::noinline]] bool MarkerBelow() {
    unsigned char area[kScanBytes];
    __asm__ __volatile__("" : : "r"(area) : "memory");
    for (std::size_t i = 0; i + kMarkerLen <= sizeof area; ++i)
        if (std::memcmp(area + i, kMarker, kMarkerLen) == 0) return true;
    return false;
}

// The control: a frame that keeps the marker and does not wipe it is found.
[[gnu::noinline]] void LeaveMarker() {
    unsigned char area[2048];
    std::memset(area, 0, sizeof area);
    std::memcpy(area + 1000, kMarker, kMarkerLen);
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

STR8583 PhotoRequest() {
    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    rec.BagType = '1';
    std::memcpy(rec.TrCd, "4501", 5);
    for (std::size_t i = 0; i + kMarkerLen < sizeof rec.PhotoFile; i += kMarkerLen)
        std::memcpy(rec.PhotoFile + i, kMarker, kMarkerLen);
    return rec;
}

const char kKey[17] = "7F3A91C4E2B8065D";

struct Sealed {
    BAGHEAD head;
    char body[OZMIC_BODY_MAX];
    int len;
};

TEST(Wipes, PackingLeavesNoPlainTextBelowTheCaller) {
    LeaveMarker();
    if (!MarkerBelow()) GTEST_SKIP() << "this build's frames do not overlap: the stack cannot be read this way";

    const STR8583 rec = PhotoRequest();
    Sealed s{};
    ASSERT_EQ(0, PackProc(&rec, '1', kKey, nullptr, 0, '0', &s.head, s.body, &s.len));
    EXPECT_FALSE(MarkerBelow()) << "PackProc";

    STR8583 out;
    int len = s.len;
    ASSERT_EQ(0, UnPackProc(&out, kKey, nullptr, nullptr, s.body, &len));
    EXPECT_FALSE(MarkerBelow()) << "UnPackProc";
    ASSERT_EQ(0, std::memcmp(rec.PhotoFile, out.PhotoFile, sizeof rec.PhotoFile));

    // Cut after the first unit: it opens to the marker, and the walk refuses the body there.
    len = 16;
    ASSERT_EQ(-1, UnPackProc(&out, kKey, nullptr, nullptr, s.body, &len));
    EXPECT_FALSE(MarkerBelow()) << "UnPackProc refusing a cut body";
}

}  // namespace
