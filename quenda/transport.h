/* One TCP connection per exchange, the checksummed frames that carry a message, and the
 * byte-exact send and receive loops under them. Everything talks to a Channel, so the
 * frame and photo receivers can be fed from a fake (fuzzing, tests) as well as a socket. */
#ifndef QUENDA_TRANSPORT_H
#define QUENDA_TRANSPORT_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "protocol.h"
#include "str8583.h"

namespace quenda {

/* The socket time-out of every send and receive call once bytes flow. */
constexpr unsigned kSocketTimeoutMs = 60000;
/* The caller's time-out when it gives none, and the sign-on's: it bounds the connection
 * attempts of an exchange together, and the wait for the first answer bytes. */
constexpr unsigned kDefaultTimeoutMs = 20000;

/* The byte stream of one exchange. */
class Channel {
public:
    /* Bytes moved (0 from recv: the peer closed), or a negative plat error. */
    virtual std::ptrdiff_t send(const void* data, std::size_t count) = 0;
    virtual std::ptrdiff_t recv(void* buffer, std::size_t count) = 0;
    /* 1 readable, 0 the time expired, negative on an error. */
    virtual int wait_readable(unsigned timeout_ms) = 0;
    virtual void shutdown(plat::Shut how) = 0;

protected:
    ~Channel() = default;
};

/* A channel over a TCP socket; closes the socket when it goes out of scope. */
class Connection final : public Channel {
public:
    Connection() = default;
    ~Connection() { plat::tcp_close(&socket_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::ptrdiff_t send(const void* data, std::size_t count) override;
    std::ptrdiff_t recv(void* buffer, std::size_t count) override;
    int wait_readable(unsigned timeout_ms) override;
    void shutdown(plat::Shut how) override;

    plat::Socket& socket() { return socket_; }

private:
    plat::Socket socket_ = plat::kNoSocket;
};

/* CRC-32/JAMCRC: the reflected IEEE CRC started at 0xFFFFFFFF without the final complement
 * (0xFFFFFFFF for no bytes, 0xCADBBE3D for "abc"). */
std::uint32_t Checksum32(const void* data, std::size_t count);

/* Creates the socket, connects to the dotted IPv4 address (never a host name) within
 * connect_ms, and sets the receive and send time-outs to timeout_ms. False when it could
 * not connect; the socket is then left for CloseConnection. */
bool ConnectServer(Connection& conn, int port, const char* address, unsigned timeout_ms,
                   unsigned connect_ms = plat::kWaitForever);
/* Shuts down both directions and closes the socket. */
void CloseConnection(Connection& conn);
/* Up to three attempts, one right after the other, all three within timeout_ms: a service
 * that takes no connections costs the caller its time-out, not three system connect
 * time-outs. A port that refuses fails at once. */
bool OpenConnection(Connection& conn, int port, const char* address, unsigned timeout_ms = kDefaultTimeoutMs);

/* Move exactly count bytes, stopping at the peer's end or an error; the bytes moved. */
int SendAll(Channel& ch, const void* data, int count);
int RecvAll(Channel& ch, void* buffer, int count);
/* 1 readable; 0 when timeout_ms passed with nothing to read; -2 on another error. */
int WaitReadable(Channel& ch, unsigned timeout_ms);

/* Sends header, its checksum, the body and its checksum in one call. 0, or -1 when the
 * body does not fit the frame or fewer bytes went. */
int SendRequestFrame(Channel& ch, const BAGHEAD& head, const void* body, int length);

/* Receives one answer frame: the header and its checksum, then DataLen body bytes and
 * their checksum into buffer (kAnswerBufferSize bytes). A short read, a checksum that does
 * not match, or a DataLen that is negative, not a multiple of 16 or beyond the buffer is
 * a failure (-1), found before any body byte is read. 0 with *head and *length set. */
int ReceiveAnswerFrame(Channel& ch, BAGHEAD* head, unsigned char* buffer, int* length);

}  // namespace quenda

#endif
