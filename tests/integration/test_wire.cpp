// What Quenda puts on the wire, byte for byte, checked against frames built independently
// (Ozmic for the body, the stand-in's own checksum code for the frame), and photo files
// going both ways.
#include <cstring>

#include "tests/integration/quenda_system.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr const char* kSessionKey = "K3y0fTh3S3ss10n!";

std::vector<unsigned char> captured(const StandIn& s, int exchange, const char* ext) {
    return s.captured_stream(static_cast<unsigned long>(exchange), std::strcmp(ext, "ans") == 0);
}

TEST_F(QuendaSystem, FramesGoAndComeByteExact) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot({"--capture", (root_.path() / "standin" / "capture").string()}));
    service.control(std::string("set session-key=") + kSessionKey + "\n");
    STR8583 rec = record("1110", 123456);
    std::strcpy(rec.Name, "Li Lei");
    std::strcpy(rec.Address, "No. 1 Campus Road");
    rec.Sex = 'M';
    rec.SubSerial = 65535;
    const STR8583 sent = rec;
    ASSERT_EQ(q.ReqTran(&rec, 0), 0);
    ASSERT_EQ(settled_exchanges(2).size(), 2u);

    STR8583 signon{};
    signon.BagType = '0';
    std::memcpy(signon.TrCd, "3700", 4);
    std::strcpy(signon.CompCode, kCompId);
    std::strcpy(signon.IP, kTerminalIp);
    EXPECT_EQ(captured(service, 1, "req"), request_frame(signon, '0', static_key()));
    EXPECT_EQ(captured(service, 2, "req"), request_frame(sent, '1', kSessionKey));

    // The answers as they went out, taken apart here, are what Quenda handed back.
    ParsedAnswer a = parse_answer(captured(service, 1, "ans"), static_key());
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(std::string(a.rec.Dynamickey), kSessionKey);
    a = parse_answer(captured(service, 2, "ans"), kSessionKey);
    ASSERT_TRUE(a.frame_ok);
    EXPECT_TRUE(a.key_ok);
    ASSERT_TRUE(a.unpacked);
    EXPECT_EQ(std::memcmp(&a.rec, &rec, sizeof rec), 0);
    EXPECT_EQ(rec.TranAmt, 123456u);  // in both lists of "1110"; the name goes up only
    EXPECT_EQ(rec.Name[0], '\0');
}

TEST_F(QuendaSystem, PhotosGoBothWaysInBlocks) {
    if (run_alone()) return;
    ASSERT_NO_FATAL_FAILURE(boot({"--capture", (root_.path() / "standin" / "capture").string()}));
    fs::create_directories(up() / "sub");
    fs::create_directories(down() / "sub");
    fs::create_directories(service.photos() / "sub");
    service.control(std::string("set session-key=") + kSessionKey + "\n");
    STR8583 rec = record("1010");
    ASSERT_EQ(q.ReqTran(&rec, 0), 0);
    int exchange = 2;
    struct Case {
        const char* name;
        std::size_t size;
        const char* blocks;
    };
    // clang-format off
    const Case cases[] = {
        {"sub\\face2500.jpg", 2500, "1024/0,1024/1,452/2"},
        {"sub\\face1024.jpg", 1024, "1024/0"},
        {"face1.jpg", 1, "1/0"},
        {"sub\\face0.jpg", 0, ""},  // nothing goes up; the service's own empty photo comes down
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.name;
        for (char& ch : path)
            if (ch == '\\') ch = '/';
        const std::vector<unsigned char> photo = pattern_bytes(c.size, static_cast<unsigned>(c.size));
        write_bytes(up() / path, photo);
        if (c.size == 0) write_bytes(service.photos() / path, {});
        rec = record("4301");  // both its request and its answer carry the photo's flag and name
        rec.PhotoYesNo = '1';
        std::strcpy(rec.PhotoFile, c.name);
        const STR8583 sent = rec;
        ASSERT_EQ(q.ReqTran(&rec, 0), 0);
        ++exchange;

        EXPECT_FALSE(fs::exists(up() / path)) << "an uploaded photo is gone from the upload folder";
        EXPECT_EQ(read_bytes(service.store() / path), photo);
        ASSERT_TRUE(fs::exists(down() / path));
        EXPECT_EQ(read_bytes(down() / path), photo);

        std::vector<LogLine> ex = settled_exchanges(static_cast<std::size_t>(exchange));
        ASSERT_EQ(ex.size(), static_cast<std::size_t>(exchange));
        EXPECT_EQ(ex.back()["blocks"], c.blocks);
        EXPECT_EQ(ex.back()["photo-out-blocks"], c.size == 0 ? "0/0" : c.blocks);
        // Byte for byte: the request frame, then the blocks as a terminal must send them.
        std::vector<unsigned char> want = request_frame(sent, '1', kSessionKey);
        const std::vector<unsigned char> blocks = photo_blocks(c.name, photo);
        want.insert(want.end(), blocks.begin(), blocks.end());
        EXPECT_EQ(captured(service, exchange, "req"), want);
    }
}

}  // namespace
