/* The fault spoiling: what an answer or photo fault of the control file does to the bytes
 * that go out, damaged in place or sent in a way a terminal must bear. */
#ifndef ZENNOR_SPOIL_H
#define ZENNOR_SPOIL_H

#include <cstddef>
#include <optional>
#include <vector>

#include "standins/zennor/control.h"
#include "str8583.h"

namespace zennor {

struct Exchange;

// How the answer frame goes out: all at once, or its first pause_at bytes, then a pause or the end.
struct SendPlan {
    std::size_t pause_at;
    long pause_ms;
    bool close_after_pause;
    long drip_ms = 0;  // when set, the whole frame one byte at a time
};

// An answer fault on the encoded frame (whose header is `head`): damaged in place, or the plan
// that sends it.
SendPlan spoil_frame(const Fault& fault, const BAGHEAD& head, std::vector<unsigned char>& frame);
// A photo fault on the first block (n data bytes): false when it ends the exchange.
bool spoil_first_block(Exchange& x, const Fault& pf, std::vector<unsigned char>& block, std::size_t n);
// One block, all at once or, under photo-drip, one byte at a time. False when the terminal
// is gone.
bool send_block(Exchange& x, const std::optional<Fault>& pf, const std::vector<unsigned char>& block);

}  // namespace zennor

#endif
