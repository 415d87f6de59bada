// TCP sockets on the loopback interface only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support.h"

using namespace plat;

namespace {

class Net : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(net_start(), kOk);
        ASSERT_EQ(tcp_listen(listener_.ptr(), nullptr, 0, 4), kOk);
        ASSERT_EQ(tcp_local_port(listener_.get(), &port_), kOk);
        ASSERT_NE(port_, 0);
    }
    // A connected pair: client_ and server_.
    void connect_pair() {
        ASSERT_EQ(tcp_socket(client_.ptr()), kOk);
        ASSERT_EQ(tcp_connect(client_.get(), "127.0.0.1", port_), kOk);
        ASSERT_EQ(wait_readable(listener_.get(), 10000), 1);
        ASSERT_EQ(tcp_accept(listener_.get(), server_.ptr()), kOk);
    }
    SocketGuard listener_, client_, server_;
    std::uint16_t port_ = 0;
};

}  // namespace

TEST_F(Net, BytesFlowAndShutdownEndsTheStream) {
    connect_pair();
    const char msg[] = "hello frame";
    EXPECT_EQ(tcp_send(client_.get(), msg, sizeof msg), static_cast<std::ptrdiff_t>(sizeof msg));
    ASSERT_EQ(wait_readable(server_.get(), 10000), 1);
    char buf[64] = {0};
    std::ptrdiff_t got = 0;
    for (int i = 0; i < 100 && got < static_cast<std::ptrdiff_t>(sizeof msg); ++i) {
        std::ptrdiff_t r = tcp_recv(server_.get(), buf + got, sizeof buf - static_cast<std::size_t>(got));
        ASSERT_GT(r, 0);
        got += r;
    }
    EXPECT_STREQ(buf, msg);
    EXPECT_EQ(tcp_shutdown(client_.get(), Shut::send), kOk);
    ASSERT_EQ(wait_readable(server_.get(), 10000), 1);  // end of stream is readable
    EXPECT_EQ(tcp_recv(server_.get(), buf, sizeof buf), 0);
    // The other direction still works after the half close.
    EXPECT_EQ(tcp_send(server_.get(), "x", 1), 1);
    EXPECT_EQ(tcp_recv(client_.get(), buf, 1), 1);
    EXPECT_EQ(tcp_send(server_.get(), nullptr, 0), 0);

    Socket s = client_.release();
    tcp_close(&s);
    EXPECT_EQ(s, kNoSocket);
    tcp_close(&s);  // harmless
}

TEST_F(Net, PeerAddressIsDotted) {
    connect_pair();
    char text[16];
    ASSERT_EQ(tcp_peer_address(server_.get(), text, sizeof text), kOk);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(tcp_peer_address(server_.get(), text, 15), kInvalid);  // "255.255.255.255" would not fit
    EXPECT_EQ(tcp_peer_address(kNoSocket, text, sizeof text), kInvalid);
    SocketGuard loose;
    ASSERT_EQ(tcp_socket(loose.ptr()), kOk);
    EXPECT_EQ(tcp_peer_address(loose.get(), text, sizeof text), kClosed);  // not connected
}

TEST_F(Net, TimeOutsAreOneValue) {
    connect_pair();
    char buf[8];
    EXPECT_EQ(wait_readable(client_.get(), 50), 0);  // nothing sent yet
    ASSERT_EQ(set_recv_timeout(client_.get(), 100), kOk);
    ASSERT_EQ(set_send_timeout(client_.get(), 100), kOk);
    EXPECT_EQ(tcp_recv(client_.get(), buf, sizeof buf), kTimedOut);
    EXPECT_EQ(net_last_error(), kTimedOut);
}

// The bounded connect sets both time-outs to the exchange's value, whatever bounded the
// connect itself: a receive and a send that cannot go on give up after it.
TEST_F(Net, ABoundedConnectSetsBothTimeOuts) {
    ASSERT_EQ(tcp_socket(client_.ptr()), kOk);
    ASSERT_EQ(tcp_connect_bounded(client_.get(), "127.0.0.1", port_, 30000, 100), kOk);
    ASSERT_EQ(wait_readable(listener_.get(), 10000), 1);
    ASSERT_EQ(tcp_accept(listener_.get(), server_.ptr()), kOk);
    const auto start = std::chrono::steady_clock::now();
    char buf[8];
    EXPECT_EQ(tcp_recv(client_.get(), buf, sizeof buf), kTimedOut);
    // The server reads nothing: the buffers fill and a send waits, then gives up.
    static char block[65536];
    std::ptrdiff_t r = 0;
    for (int i = 0; i < 1000 && r >= 0; ++i) r = tcp_send(client_.get(), block, sizeof block);
    EXPECT_EQ(r, kTimedOut);
    // Waited the exchange's 100 ms each time, not the connect's 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    std::uint16_t closed_port = port_;
    listener_.reset();
    Socket s;
    ASSERT_EQ(tcp_socket(&s), kOk);
    EXPECT_EQ(tcp_connect_bounded(s, "127.0.0.1", closed_port, 5000, 100), kRefused);
    EXPECT_EQ(tcp_connect_bounded(s, "127.0.0.1", closed_port, 0, 100), kInvalid);
    EXPECT_EQ(tcp_connect_bounded(s, "localhost", closed_port, 5000, 100), kInvalid);
    tcp_close(&s);
}

TEST_F(Net, ConnectFailuresAndBadInput) {
    // A port nobody listens on: take one, then close it.
    std::uint16_t closed_port = port_;
    listener_.reset();
    Socket s;
    ASSERT_EQ(tcp_socket(&s), kOk);
    EXPECT_EQ(tcp_connect(s, "127.0.0.1", closed_port), kRefused);
    EXPECT_EQ(net_last_error(), kRefused);
    tcp_close(&s);

    const char* bad[] = {"localhost",  "127.1",  "256.0.0.1", "1.2.3.4.5",  "",     " 127.0.0.1",
                         "127.0.0.1 ", "1..2.3", "1.2.3.-4",  "0127.0.0.1", nullptr};
    ASSERT_EQ(tcp_socket(&s), kOk);
    for (const char* a : bad) {
        EXPECT_EQ(tcp_connect(s, a, 33333), kInvalid) << (a ? a : "(null)");
        EXPECT_EQ(net_last_error(), kInvalid);
        EXPECT_FALSE(is_dotted_ipv4(a)) << (a ? a : "(null)");  // the check callers make first
    }
    for (const char* a : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.020.3.4"}) EXPECT_TRUE(is_dotted_ipv4(a)) << a;
    EXPECT_EQ(tcp_connect(s, "127.0.0.1", 0), kInvalid);
    tcp_close(&s);
    EXPECT_EQ(tcp_connect(kNoSocket, "127.0.0.1", 1), kInvalid);
    char buf[4];
    EXPECT_EQ(tcp_recv(kNoSocket, buf, sizeof buf), kInvalid);
    EXPECT_EQ(wait_readable(kNoSocket, 0), kInvalid);
    Socket l = kNoSocket;
    EXPECT_EQ(tcp_listen(&l, "localhost", 0, 1), kInvalid);
    EXPECT_EQ(l, kNoSocket);
}

TEST_F(Net, SendingToAClosedPeerFailsWithoutASignal) {
    connect_pair();
    server_.reset();  // the peer goes away
    char block[4096];
    std::memset(block, 'z', sizeof block);
    std::ptrdiff_t r = 1;
    for (int i = 0; i < 2000 && r > 0; ++i) r = tcp_send(client_.get(), block, sizeof block);
    EXPECT_EQ(r, kClosed);
}
