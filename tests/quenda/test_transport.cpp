// Frames and checksums on the wire: byte-exact sending, and every way an answer frame can
// be malformed, from memory (exact control) and over loopback sockets (real time-outs).
#include <gtest/gtest.h>

#include "memory_channel.h"
#include "photo.h"
#include "support.h"
#include "transport.h"

using namespace quenda;
using namespace wire;
using qtest::Bytes;

namespace {

BAGHEAD SampleHead(std::int32_t data_len) {
    BAGHEAD h;
    std::memset(&h, 0, sizeof h);
    h.KeyType = '1';
    h.ReportId = 0x01020304;
    h.Priv = '0';
    h.DataLen = data_len;
    for (int i = 0; i < 16; ++i) h.SyncStr[i] = static_cast<unsigned char>(0xA0 + i);
    std::memcpy(h.BitMap, "Vqa_Version3.1.2", 16);
    return h;
}

}  // namespace

TEST(Checksum32, IsJamcrc) {
    EXPECT_EQ(Checksum32("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(Checksum32("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(Checksum32("123456789", 9), 0x340BC6D9u);  // complement of the common check value
    Bytes long_input = qtest::Pattern(5000, 7);
    EXPECT_EQ(Checksum32(long_input.data(), long_input.size()), qtest::Crc(long_input));
}

// Each case is a sequence of bytes from the data service and what the receiver makes of it;
// `consumed` shows that a bad length is refused before a body byte is read.
TEST(AnswerFrame, ReceiverAcceptsOnlyWellFormedFrames) {
    const Bytes body32 = qtest::Pattern(32, 3);
    auto frame = [](std::int32_t len, const Bytes& body) { return qtest::Frame(SampleHead(len), body); };
    Bytes common_crc = frame(32, body32);
    {
        std::uint32_t common = ~qtest::Crc(common_crc.data(), kFrameHeadSize);  // the usual CRC-32
        std::memcpy(common_crc.data() + kFrameHeadChecksumAt, &common, sizeof common);
    }
    Bytes bad_body_crc = frame(32, body32);
    bad_body_crc.back() ^= 0x01;
    Bytes flipped_body = frame(32, body32);
    flipped_body[kFrameBodyAt + 8] ^= 0x80;
    Bytes short_body = frame(32, body32);
    short_body.resize(kHeadPartSize + 20);
    Bytes max_body = frame(4080, qtest::Pattern(4080));
    Bytes short_head = frame(32, body32);
    short_head.resize(30);

    struct Case {
        const char* name;
        Bytes in;
        int rc;
        int length;
        std::size_t consumed;
        // clang-format off
    } cases[] = {
        {"32-byte body", frame(32, body32), 0, 32, 88},
        {"empty body: checksum of no bytes", frame(0, {}), 0, 0, 56},
        {"largest body the buffer holds", max_body, 0, 4080, max_body.size()},
        {"header checksummed the common way", common_crc, -1, 0, 52},
        {"body checksum wrong", bad_body_crc, -1, 0, 88},
        {"body byte changed", flipped_body, -1, 0, 88},
        {"peer closed inside the header", short_head, -1, 0, 30},
        {"peer closed inside the body", short_body, -1, 0, 72},
        {"negative DataLen", frame(-16, body32), -1, 0, 52},
        {"DataLen not a multiple of 16", frame(20, body32), -1, 0, 52},
        {"DataLen beyond the buffer", frame(4096, qtest::Pattern(4096)), -1, 0, 52},
        {"DataLen far beyond the buffer", frame(0x7FFFFFF0, body32), -1, 0, 52},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}}) {
            MemoryChannel ch(c.in.data(), c.in.size(), nullptr, 0, chunk);
            BAGHEAD head;
            unsigned char buffer[kAnswerBufferSize];
            int length = -1;
            ASSERT_EQ(ReceiveAnswerFrame(ch, &head, buffer, &length), c.rc);
            EXPECT_EQ(ch.consumed(), c.consumed);
            if (c.rc == 0) {
                EXPECT_EQ(length, c.length);
                EXPECT_EQ(0, std::memcmp(&head, c.in.data(), sizeof head));
                EXPECT_EQ(0, std::memcmp(buffer, c.in.data() + kFrameBodyAt, static_cast<std::size_t>(length)));
            }
        }
    }
}

TEST(RequestFrame, GoesOutByteExactAndInOneBlock) {
    const Bytes body = qtest::Pattern(48, 9);
    const BAGHEAD head = SampleHead(48);
    Bytes received;
    {
        qtest::LoopbackServer server([&](plat::Socket s, int) { received = qtest::ReadToEnd(s); });
        Connection conn;
        ASSERT_TRUE(ConnectServer(conn, server.port(), "127.0.0.1", kSocketTimeoutMs));
        ASSERT_EQ(SendRequestFrame(conn, head, body.data(), 48), 0);
        conn.shutdown(plat::Shut::send);
        // Wait (bounded) for the server to see the end before the connection closes.
        WaitReadable(conn, 5000);
        CloseConnection(conn);
        EXPECT_EQ(conn.socket(), plat::kNoSocket);
    }
    EXPECT_EQ(received, qtest::Frame(head, body));

    // A body larger than the 2048-byte frame buffer can hold is refused, not truncated.
    unsigned char out[4096];
    MemoryChannel sink(nullptr, 0, out, sizeof out);
    Bytes big(kMaxRequestBody + 16);
    EXPECT_EQ(SendRequestFrame(sink, SampleHead(static_cast<std::int32_t>(big.size())), big.data(),
                               static_cast<int>(big.size())),
              -1);
    EXPECT_EQ(sink.sent(), 0u);
    // A peer that stops taking bytes makes the send fail.
    MemoryChannel cramped(nullptr, 0, out, 60);
    EXPECT_EQ(SendRequestFrame(cramped, head, body.data(), 48), -1);
}

// Over a real socket: a peer that goes silent mid-answer or closes early fails the receive
// through the socket time-out (shortened here through ConnectServer's own argument).
TEST(AnswerFrame, StallAndEarlyCloseFailOverSockets) {
    const Bytes full = qtest::Frame(SampleHead(32), qtest::Pattern(32));
    qtest::LoopbackServer server([&](plat::Socket s, int index) {
        qtest::ReadToEnd(s);
        if (index == 0) {
            qtest::SendBytes(s, Bytes(full.begin(), full.begin() + kHeadPartSize));
            // Stall until the client gives up (bounded).
            for (int i = 0; i < 200 && !server.stopping(); ++i) {
                unsigned char b;
                if (plat::wait_readable(s, 50) == 1 && plat::tcp_recv(s, &b, 1) <= 0) break;
            }
        }
        // index 1: closes without answering
    });
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index == 0 ? "stall after the header" : "closed without an answer");
        Connection conn;
        ASSERT_TRUE(ConnectServer(conn, server.port(), "127.0.0.1", 300));
        conn.shutdown(plat::Shut::send);
        BAGHEAD head;
        unsigned char buffer[kAnswerBufferSize];
        int length = 0;
        EXPECT_EQ(ReceiveAnswerFrame(conn, &head, buffer, &length), -1);
        CloseConnection(conn);
    }
}

TEST(Connection, WaitForFirstBytesIsBoundedAndRefusedPortFails) {
    qtest::LoopbackServer server([&](plat::Socket s, int) {
        for (int i = 0; i < 200 && !server.stopping(); ++i) plat::sleep_ms(10);  // never answers
        (void)s;
    });
    const Deadline deadline(kDefaultTimeoutMs);
    Connection conn;
    ASSERT_TRUE(OpenConnection(conn, server.port(), "127.0.0.1", deadline));
    EXPECT_EQ(WaitReadable(conn, 100), 0);
    CloseConnection(conn);

    // A port nobody listens on: every one of the three attempts is refused.
    plat::Socket probe = plat::kNoSocket;
    ASSERT_EQ(plat::tcp_listen(&probe, "127.0.0.1", 0, 1), plat::kOk);
    std::uint16_t closed_port = 0;
    plat::tcp_local_port(probe, &closed_port);
    plat::tcp_close(&probe);
    Connection refused;
    EXPECT_FALSE(OpenConnection(refused, closed_port, "127.0.0.1", deadline));
    // Neither a host name nor a port outside 1..65535 ever connects.
    Connection by_name;
    EXPECT_FALSE(OpenConnection(by_name, server.port(), "localhost", deadline));
    Connection bad_port;
    EXPECT_FALSE(OpenConnection(bad_port, 65536 + server.port(), "127.0.0.1", deadline));
}

// One deadline bounds the whole answer, however the peer doles it out: a byte every 50 ms
// would take seconds, the deadline is 400 ms. Photo data extends it as it moves.
TEST(Connection, DeadlineBoundsADrippingPeer) {
    const Bytes full = qtest::Frame(SampleHead(32), qtest::Pattern(32));
    qtest::LoopbackServer server([&](plat::Socket s, int) {
        qtest::ReadToEnd(s);
        for (std::size_t i = 0; i < full.size() && !server.stopping(); ++i) {
            if (!qtest::SendBytes(s, Bytes(1, full[i]))) break;
            plat::sleep_ms(50);
        }
    });
    Deadline deadline(400);
    Connection conn;
    ASSERT_TRUE(OpenConnection(conn, server.port(), "127.0.0.1", deadline));
    conn.shutdown(plat::Shut::send);
    BAGHEAD head;
    unsigned char buffer[kAnswerBufferSize];
    int length = 0;
    EXPECT_EQ(ReceiveAnswerFrame(conn, &head, buffer, &length), -1);
    EXPECT_LT(deadline.elapsed(), 1500u) << "the drip outlived the deadline";
    EXPECT_EQ(deadline.remaining(), 0u);

    EXPECT_EQ(Deadline::PhotoAllowance(0), 0u);
    EXPECT_EQ(Deadline::PhotoAllowance(1), 1u);
    EXPECT_EQ(Deadline::PhotoAllowance(wire::kBlockData), 125u);
    EXPECT_EQ(Deadline::PhotoAllowance(1 << 20), 128000u);
    EXPECT_EQ(Deadline::PhotoAllowance(kMaxPhotoBytes), 2048000u);  // 16 MiB at 8192 bytes a second
    deadline.earn(kPhotoFloorBytesPerSecond);
    EXPECT_GT(deadline.remaining(), 0u);
    // What an upload earned is not for the answer: that gets the caller's time-out at most.
    Deadline after_upload(400);
    after_upload.earn(1 << 20);
    EXPECT_GT(after_upload.remaining(), 100000u);
    after_upload.cap_at_timeout_from_now();
    EXPECT_LE(after_upload.remaining(), 400u);
    Deadline spent(400);
    spent.cap_at_timeout_from_now();  // never longer than it was
    EXPECT_LE(spent.remaining(), 400u);
}
