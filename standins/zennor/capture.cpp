/*
 * Splits the bytes an exchange recorded in each direction at the end of its frame and writes the
 * parts as separate files under one stem. The bytes are gathered by Exchange as they pass; its
 * frame_read and frame_sent flags decide where the cut falls.
 */
#include "standins/zennor/capture.h"

#include <algorithm>
#include <cstdio>

#include "standins/zennor/exchange.h"
#include "standins/zennor/files.h"

namespace zennor {
namespace {

std::string capture_stem(const Exchange& x) {
    char number[32];
    std::snprintf(number, sizeof number, "%06lu", x.number);
    return std::string(number) + "-" + x.code;
}

// Bytes that crossed one way: the frame (the first `end`) into DIR/<stem>-<frame>.bin, and
// what followed it, when anything did, into DIR/<stem>-<rest>.bin.
void write_parts(const std::string& dir, const std::string& stem, const std::vector<unsigned char>& bytes,
                 std::size_t end, const char* frame, const char* rest) {
    write_file(join_path(dir, stem + "-" + frame + ".bin"), bytes.data(), end);
    if (bytes.size() > end)
        write_file(join_path(dir, stem + "-" + rest + ".bin"), bytes.data() + end, bytes.size() - end);
}

}  // namespace

void capture_request(const std::string& dir, Exchange& x) {
    if (!x.capture || x.request_captured) return;
    x.request_captured = true;
    // Until request_end is set there is no cut point, so everything received counts as the request
    // and no upload file is made.
    const std::size_t end = x.frame_read ? x.request_end : x.received.size();
    write_parts(dir, capture_stem(x), x.received, end, "request", "upload");
}

void capture_answer(const std::string& dir, const Exchange& x) {
    if (!x.capture) return;
    // answer_end may lie beyond what was sent when sending broke off; the smaller value keeps
    // write_parts inside the vector.
    const std::size_t end = x.frame_sent ? std::min(x.answer_end, x.sent.size()) : x.sent.size();
    write_parts(dir, capture_stem(x), x.sent, end, "answer", "download");
}

}  // namespace zennor
