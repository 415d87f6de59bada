/* One exchange of the stand-in data service: its connection, the bytes that crossed it
 * (when captured), its log fields, and what its stages hand on to each other. Shared by the
 * stages (service.cpp, photos.cpp), the capture and the fault spoiling. */
#ifndef ZENNOR_EXCHANGE_H
#define ZENNOR_EXCHANGE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ozmic.h"
#include "platform/platform.h"
#include "standins/zennor/control.h"
#include "standins/zennor/frame.h"
#include "standins/zennor/service.h"
#include "str8583.h"

namespace zennor {

struct Exchange {
    unsigned long number = 0;
    plat::Socket socket = plat::kNoSocket;
    std::string terminal = "?";  // the peer's address: a terminal is known by it
    bool capture = false;
    std::vector<unsigned char> received, sent;
    std::size_t request_end = 0;  // received bytes that are the request frame; the rest came after it
    std::size_t answer_end = 0;   // sent bytes that are the answer frame; the rest are photo blocks
    bool frame_read = false;      // request_end is set
    bool frame_sent = false;      // answer_end is set
    bool request_captured = false;
    std::string code = "unknown";  // the request's code, once its body has opened
    std::string fields;

    void field(const char* key, const std::string& value);
    // Exactly n bytes, unless the peer ends or the time-out passes first.
    std::size_t recv_exact(void* buffer, std::size_t n);
    bool send_all(const unsigned char* data, std::size_t n);
    // Reads to the end of the peer's stream; the number of bytes that were still coming.
    std::size_t drain();
};

// The request as far as it has been read and opened.
struct Service::Request {
    BAGHEAD head{};
    std::size_t body_len = 0;
    unsigned char body[kMaxRequestBody + kSumBytes];
    char key[17] = {};
    bool known = false;  // sealed under a key that opens it here
    STR8583 rec{};
    std::string trcd = "?";
};

// The answer, from its record to the packed body, and the photo that follows it.
struct Service::Answer {
    STR8583 rec{};
    char key[17] = {};
    char type = '0';
    std::optional<Fault> fault;
    bool refused = false;  // already run for the terminal and journal number: not run again
    BAGHEAD head{};
    char body[OZMIC_BODY_MAX];
    int len = 0;
    std::string photo;  // sent after the answer when set
};

}  // namespace zennor

#endif
