/* One TCP connection per exchange, the checksummed frames that carry a message, and the
 * byte-exact send and receive loops under them. Everything talks to a Channel, so the
 * frame and photo receivers can be fed from a fake (fuzzing, tests) as well as a socket. */
#ifndef QUENDA_TRANSPORT_H
#define QUENDA_TRANSPORT_H

#include <cstddef>
#include <cstdint>

#include "deadline.h"
#include "ozmic.h"
#include "platform/platform.h"
#include "str8583.h"
#include "wire/checksum.h"
#include "wire/frame.h"

namespace quenda {

/* ---- Quenda's own buffers around the wire's frames (wire/frame.h) --------------------- */
/* What Ozmic packs and opens a body in: a longer answer body cannot be unpacked. */
constexpr int kMaxUnpackBody = OZMIC_BODY_MAX;
static_assert(kMaxUnpackBody % wire::kSealedBodyUnit == 0);
/* The request frame is assembled in this buffer. */
constexpr int kRequestFrameSize = 2048;
constexpr int kMaxRequestBody = kRequestFrameSize - wire::kFrameOverhead;
static_assert(kMaxRequestBody >= kMaxUnpackBody, "every packed body fits the request frame");
static_assert(wire::kAnswerBufferSize >= wire::kHeadPartSize,
              "an answer's header part is received into the answer buffer first");

/* The longest a send or receive call waits without progress, however much time is left. */
constexpr unsigned kSocketTimeoutMs = 60000;

/* The byte stream of one exchange. */
class Channel {
public:
    /* Bytes moved (0 from recv: the peer closed), or a negative plat error. */
    virtual std::ptrdiff_t send(const void* data, std::size_t count) = 0;
    virtual std::ptrdiff_t recv(void* buffer, std::size_t count) = 0;
    /* 1 readable, 0 the time expired, negative on an error. */
    virtual int wait_readable(unsigned timeout_ms) = 0;
    virtual void shutdown(plat::Shut how) = 0;
    /* Milliseconds the call it serves has run, for the reasons of its failures. */
    virtual unsigned elapsed() const { return 0; }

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

    /* From now on no send, receive or wait outlasts the deadline (kTimedOut once it has
     * passed); each send or receive also gives up after kSocketTimeoutMs without data. */
    void limit(const Deadline* deadline) { deadline_ = deadline; }

    std::ptrdiff_t send(const void* data, std::size_t count) override;
    std::ptrdiff_t recv(void* buffer, std::size_t count) override;
    int wait_readable(unsigned timeout_ms) override;
    void shutdown(plat::Shut how) override;
    unsigned elapsed() const override { return deadline_ != nullptr ? deadline_->elapsed() : 0; }

    plat::Socket& socket() { return socket_; }
    /* The socket time-outs ConnectServer set. */
    void armed(unsigned ms) { armed_recv_ = armed_send_ = ms; }

private:
    /* Sets the socket time-out of the next call from the deadline when the one set differs
     * by more than a little; false when the deadline has passed. */
    bool arm(unsigned& armed, int (*set)(plat::Socket, unsigned));

    plat::Socket socket_ = plat::kNoSocket;
    const Deadline* deadline_ = nullptr;
    unsigned armed_recv_ = 0;
    unsigned armed_send_ = 0;
};

/* Creates the socket, connects to the dotted IPv4 address (never a host name) within
 * connect_ms, and sets the receive and send time-outs to timeout_ms. False when it could
 * not connect (*err, when given, says why); the socket is then left for CloseConnection. */
bool ConnectServer(Connection& conn, int port, const char* address, unsigned timeout_ms,
                   unsigned connect_ms = plat::kWaitForever, int* err = nullptr);
/* Shuts down both directions and closes the socket. */
void CloseConnection(Connection& conn);
/* Up to three attempts, one right after the other, all three within the deadline: a service
 * that takes no connections costs the caller its time-out, not three system connect
 * time-outs. A port that refuses fails at once. The connection is limited by the deadline.
 * A failure's reason names the address, the port, the attempts and what the system said.
 * An address that is no dotted IPv4 address is not tried at all, and the reason says so. */
bool OpenConnection(Connection& conn, int port, const char* address, const Deadline& deadline);

/* Move exactly count bytes, stopping at the peer's end or an error; the bytes moved. When
 * fewer moved, *stop (when given) says why: 0 the peer closed, else the platform error. */
int SendAll(Channel& ch, const void* data, int count, int* stop = nullptr);
int RecvAll(Channel& ch, void* buffer, int count, int* stop = nullptr);
/* What stopped a transfer (as RecvAll's *stop), for a reason: the peer's close, the time
 * limit, or what the system said. */
void DescribeStop(char* out, std::size_t size, const Channel& ch, int stop);
/* 1 readable; 0 when timeout_ms passed with nothing to read; -2 on another error. */
int WaitReadable(Channel& ch, unsigned timeout_ms);

/* Sends header, its checksum, the body and its checksum in one call. 0, or -1 when the
 * body does not fit the frame or fewer bytes went (the reason says how many). */
int SendRequestFrame(Channel& ch, const BAGHEAD& head, const void* body, int length);

/* Receives one answer frame: the header and its checksum, then DataLen body bytes and
 * their checksum into buffer (wire::kAnswerBufferSize bytes). A short read, a checksum that does
 * not match, or a DataLen that is negative, not a multiple of 16 or beyond the buffer is
 * a failure (-1, with its reason), found before any body byte is read. 0 with *head and
 * *length set. */
int ReceiveAnswerFrame(Channel& ch, BAGHEAD* head, unsigned char* buffer, int* length);

}  // namespace quenda

#endif
