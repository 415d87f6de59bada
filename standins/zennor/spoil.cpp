/*
 * Turns a configured fault into damaged bytes or an altered way of sending them. For an answer,
 * spoil_frame edits the encoded frame or fills a plan that send_answer carries out. Photo blocks
 * are spoiled and sent here directly, with the Exchange recording the outcome.
 */
#include "standins/zennor/spoil.h"

#include <algorithm>
#include <cstring>

#include "wire/photo_block.h"
#include "standins/zennor/exchange.h"
#include "standins/zennor/frame.h"

namespace zennor {

SendPlan spoil_frame(const Fault& fault, const BAGHEAD& head, std::vector<unsigned char>& frame) {
    SendPlan plan{frame.size(), 0, false};
    switch (fault.kind) {
    case FaultKind::bad_header_crc: frame[kHeadBytes] ^= 1; break;
    case FaultKind::bad_body_crc: frame.back() ^= 1; break;
    case FaultKind::bad_datalen: {
        // The header checksum is recomputed over the false length, so the length is the only thing
        // wrong.
        BAGHEAD h = head;
        h.DataLen = static_cast<std::int32_t>(fault.value);
        std::memcpy(frame.data(), &h, kHeadBytes);
        put_le32(frame.data() + kHeadBytes, checksum32(frame.data(), kHeadBytes));
        break;
    }
    case FaultKind::stall:
        // Clamped because send_answer sends frame.size() - pause_at bytes afterwards: with 200
        // bytes, 500 becomes 200 and nothing remains.
        plan.pause_at = std::min<std::size_t>(static_cast<std::size_t>(fault.after), frame.size());
        plan.pause_ms = fault.ms;
        break;
    case FaultKind::close_early:
        plan.pause_at = std::min<std::size_t>(static_cast<std::size_t>(fault.after), frame.size());
        plan.close_after_pause = true;
        break;
    case FaultKind::drip:
        // Nothing goes out before the drip loop, which starts at byte 0; otherwise the first bytes
        // would go twice.
        plan.pause_at = 0;
        plan.drip_ms = fault.ms;
        break;
    default: break;
    }
    return plan;
}

bool spoil_first_block(Exchange& x, const Fault& pf, std::vector<unsigned char>& block, std::size_t n) {
    if (pf.kind == FaultKind::photo_short) {
        // With n = 1000 the header and 500 data bytes go out; with n = 0, half the header.
        x.send_all(block.data(), n > 0 ? kBlockHeadBytes + n / 2 : kBlockHeadBytes / 2);
        x.field("result", "photo cut short");
        return false;
    }
    if (pf.kind == FaultKind::photo_corrupt) block.back() ^= 1;
    if (pf.kind == FaultKind::photo_bad_count) {
        put_le32(block.data() + wire::kBlockDataLenAt, static_cast<std::uint32_t>(pf.value));
        // Must follow the count, which this checksum covers.
        put_le32(block.data() + wire::kBlockHeadChecksumAt, checksum32(block.data(), wire::kBlockHeadChecksumAt));
    }
    return true;
}

bool send_block(Exchange& x, const std::optional<Fault>& pf, const std::vector<unsigned char>& block) {
    if (!pf || pf->kind != FaultKind::photo_drip) return x.send_all(block.data(), block.size());
    for (unsigned char byte : block) {
        if (!x.send_all(&byte, 1)) return false;
        plat::sleep_ms(static_cast<unsigned>(pf->ms));
    }
    return true;
}

}  // namespace zennor
