/*
 * Connects to a server within a deadline, then sends a request and takes in the answer as frames
 * whose header and body each carry a checksum. OpenConnection comes first: it retries
 * ConnectServer and then ties the connection to the caller's deadline, which must outlive its use.
 * SendRequestFrame and ReceiveAnswerFrame go through SendAll and RecvAll, which loop over Channel
 * calls; on a Connection these first fit the socket time-out to the time left. A transfer that
 * ends early hands back a stop code, which picks the failure reason.
 */
#include "transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "call_reason.h"

namespace quenda {

namespace {

// How far the socket time-out set may lie from what the deadline asks before it is set
// again: a call never outlasts the deadline by more, and most calls set nothing.
constexpr unsigned kArmSlackMs = 50;

}  // namespace

// Without a deadline the time-outs stay as they are. A passed deadline returns false and sets
// nothing, since sockets take a time-out of 0 as no limit at all. Example: with 30000 armed and
// 29970 ms left nothing is set, as the two lie within 50 of each other; at 29900 left, 30000
// exceeds 29950 and the time-out becomes 29900.
bool Connection::arm(unsigned& armed, int (*set)(plat::Socket, unsigned)) {
    if (deadline_ == nullptr) return true;
    const unsigned left = deadline_->remaining();
    if (left == 0) return false;
    const unsigned want = std::min(left, kSocketTimeoutMs);
    if (armed == 0 || armed > want + kArmSlackMs || armed + kArmSlackMs < want) {
        set(socket_, want);
        armed = want;
    }
    return true;
}

std::ptrdiff_t Connection::send(const void* data, std::size_t count) {
    if (!arm(armed_send_, plat::set_send_timeout)) return plat::kTimedOut;
    return plat::tcp_send(socket_, data, count);
}
std::ptrdiff_t Connection::recv(void* buffer, std::size_t count) {
    if (!arm(armed_recv_, plat::set_recv_timeout)) return plat::kTimedOut;
    return plat::tcp_recv(socket_, buffer, count);
}
int Connection::wait_readable(unsigned timeout_ms) {
    // A passed deadline makes this a wait of 0 ms, not a kTimedOut as in send and recv.
    if (deadline_ != nullptr) timeout_ms = std::min(timeout_ms, deadline_->remaining());
    return plat::wait_readable(socket_, timeout_ms);
}
void Connection::shutdown(plat::Shut how) { plat::tcp_shutdown(socket_, how); }

bool ConnectServer(Connection& conn, int port, const char* address, unsigned timeout_ms, unsigned connect_ms,
                   int* err) {
    int unused;
    int& why = err != nullptr ? *err : unused;
    // The socket is made before the port is checked, so after the later false returns the caller
    // still has a socket to close.
    if ((why = plat::tcp_socket(&conn.socket())) != plat::kOk) return false;
    // A port outside 1..65535 in Zennor.ini would wrap silently; it never connects.
    if (port < 1 || port > 65535) {
        why = plat::kInvalid;
        return false;
    }
    why = plat::tcp_connect_bounded(conn.socket(), address, static_cast<std::uint16_t>(port), connect_ms, timeout_ms);
    if (why != plat::kOk) return false;
    conn.armed(timeout_ms);
    return true;
}

void CloseConnection(Connection& conn) {
    if (conn.socket() == plat::kNoSocket) return;
    plat::tcp_shutdown(conn.socket(), plat::Shut::both);
    plat::tcp_close(&conn.socket());
}

bool OpenConnection(Connection& conn, int port, const char* address, const Deadline& deadline) {
    // No name is resolved: a host name never connects, however often it is tried.
    if (!plat::is_dotted_ipv4(address)) {
        Fail<QR_CONNECT_NOT_DOTTED>(address, port);
        return false;
    }
    const unsigned start = deadline.elapsed();
    int attempts = 0;
    char said[sizeof SystemSaid::text] = {};
    while (attempts < 3) {
        const unsigned left = deadline.remaining();
        if (left == 0) break;  // the time is used up: no new attempt
        ++attempts;
        int err = plat::kOk;
        plat::clear_os_error();
        // Each attempt may use all the time left to connect, but the socket time-outs are capped:
        // with 90000 ms left, connecting may take 90000 while sends and receives start at 60000.
        if (ConnectServer(conn, port, address, std::min(left, kSocketTimeoutMs), left, &err)) {
            conn.limit(&deadline);
            return true;
        }
        std::memcpy(said, SystemSaid(err).text, sizeof said);  // before closing says more
        CloseConnection(conn);
    }
    if (attempts == 0) {
        Fail<QR_CONNECT_NO_TIME>(address, port, deadline.elapsed());
    } else {
        Fail<QR_CONNECT>(address, port, attempts, deadline.elapsed() - start, said);
    }
    return false;
}

// One send may take only part of the data: if 60 of 100 bytes move, the next call offers the 40
// from offset 60. *stop is written only on an early end, so a caller that reads it sets it
// beforehand.
int SendAll(Channel& ch, const void* data, int count, int* stop) {
    const auto* p = static_cast<const unsigned char*>(data);
    int done = 0;
    while (done < count) {
        std::ptrdiff_t n = ch.send(p + done, static_cast<std::size_t>(count - done));
        if (n <= 0) {
            if (stop != nullptr) *stop = static_cast<int>(n);
            break;
        }
        done += static_cast<int>(n);
    }
    return done;
}

int RecvAll(Channel& ch, void* buffer, int count, int* stop) {
    auto* p = static_cast<unsigned char*>(buffer);
    int done = 0;
    while (done < count) {
        std::ptrdiff_t n = ch.recv(p + done, static_cast<std::size_t>(count - done));
        if (n <= 0) {
            if (stop != nullptr) *stop = static_cast<int>(n);
            break;
        }
        done += static_cast<int>(n);
    }
    return done;
}

void DescribeStop(char* out, std::size_t size, const Channel& ch, int stop) {
    if (stop == 0) {
        FormatReason<QR_PEER_CLOSED>(out, size);
    } else if (stop == plat::kTimedOut) {
        FormatReason<QR_TIMED_OUT>(out, size, ch.elapsed());
    } else {
        std::snprintf(out, size, "%s", SystemSaid(stop).text);
    }
}

int WaitReadable(Channel& ch, unsigned timeout_ms) {
    int r = ch.wait_readable(timeout_ms);
    if (r > 0) return 1;
    return r == 0 ? 0 : -2;
}

int SendRequestFrame(Channel& ch, const BAGHEAD& head, const void* body, int length) {
    // This bound keeps the header, the body and both checksums within the 2048 bytes of `frame`,
    // so it must come before the first copy.
    if (length < 0 || length > kMaxRequestBody) return -1;
    unsigned char frame[kRequestFrameSize];
    std::memcpy(frame, &head, sizeof head);
    wire::PutChecksum(frame + wire::kFrameHeadChecksumAt, wire::Checksum32(frame, wire::kFrameHeadSize));
    // An empty body is not copied, so `body` may then be null, but its checksum is still sent.
    if (length > 0) std::memcpy(frame + wire::kFrameBodyAt, body, static_cast<std::size_t>(length));
    wire::PutChecksum(frame + wire::kFrameBodyAt + length,
                      wire::Checksum32(frame + wire::kFrameBodyAt, static_cast<std::size_t>(length)));
    const int total = length + wire::kFrameOverhead;
    int stop = 0;
    plat::clear_os_error();
    const int sent = SendAll(ch, frame, total, &stop);
    if (sent == total) return 0;
    char why[sizeof SystemSaid::text];
    DescribeStop(why, sizeof why, ch, stop);
    Fail<QR_SEND>(sent, total, why);
    return -1;
}

namespace {

// The reason of an answer that stopped after `received` bytes.
void FailShortAnswer(const Channel& ch, int received, int stop) {
    if (stop == 0) {
        Fail<QR_ANSWER_CLOSED>(received);
    } else if (stop == plat::kTimedOut) {
        Fail<QR_ANSWER_TIMEOUT>(ch.elapsed(), received);
    } else {
        Fail<QR_ANSWER_RECV>(received, SystemSaid(stop).text);
    }
}

}  // namespace

int ReceiveAnswerFrame(Channel& ch, BAGHEAD* head, unsigned char* buffer, int* length) {
    std::memset(buffer, 0, wire::kHeadPartSize);
    int stop = 0;
    plat::clear_os_error();
    const int got = RecvAll(ch, buffer, wire::kHeadPartSize, &stop);
    if (got != wire::kHeadPartSize) {
        FailShortAnswer(ch, got, stop);
        return -1;
    }
    if (wire::Checksum32(buffer, wire::kFrameHeadSize) != wire::ChecksumAt(buffer + wire::kFrameHeadChecksumAt)) {
        Fail<QR_ANSWER_HEAD_SUM>();
        return -1;
    }
    // The header must be copied out now, because the body is received into the start of the same
    // buffer and overwrites it.
    std::memcpy(head, buffer, sizeof *head);
    const std::int32_t len = head->DataLen;
    // Checked before a body byte is read: the length decides how much lands in the buffer.
    if (len < 0 || len > wire::kMaxAnswerBody || len % wire::kSealedBodyUnit != 0) {
        Fail<QR_ANSWER_DATALEN>(static_cast<int>(len));
        return -1;
    }
    // The body and its checksum are read together: DataLen 32 asks for 32 bytes plus
    // kChecksumSize, and the checksum is then found at buffer + 32. DataLen 0 reads the checksum
    // alone.
    const int body = RecvAll(ch, buffer, len + wire::kChecksumSize, &stop);
    if (body != len + wire::kChecksumSize) {
        FailShortAnswer(ch, wire::kHeadPartSize + body, stop);
        return -1;
    }
    if (wire::Checksum32(buffer, static_cast<std::size_t>(len)) != wire::ChecksumAt(buffer + len)) {
        Fail<QR_ANSWER_BODY_SUM>(static_cast<int>(len));
        return -1;
    }
    *length = len;
    // *length is set only on this path, while *head is already filled when a length or body check
    // fails.
    return 0;
}

}  // namespace quenda
