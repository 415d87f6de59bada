#include "standins/zennor/repeats.h"

#include <algorithm>
#include <chrono>

#include "wire/codes.h"

namespace zennor {
namespace {

constexpr std::size_t kMaxBodiesSeen = 1u << 16;  // to tell a repeat; the oldest go first
constexpr std::size_t kMaxRunsKept = 1u << 18;    // to refuse a repeat; the oldest go first

}  // namespace

unsigned long RepeatLedger::note_request(const std::string& terminal, const STR8583& req, unsigned long number) {
    // FNV-1a over the unpacked record: equal for equal plain bodies of one code.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto* p = reinterpret_cast<const unsigned char*>(&req);
    for (std::size_t i = 0; i < sizeof req; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    const BodyKey key{terminal, h};
    std::unique_lock<std::mutex> hold(lock_);
    // A terminal's repetition comes after its sign-on, which comes after the original, but
    // their threads here may run in any order: requests are noted in accept order. An
    // earlier exchange that never sends its request holds the others up a bounded time.
    note_turn_.wait_for(hold, std::chrono::seconds(3), [&] { return notes_below_ >= number; });
    unsigned long earlier = 0;
    if (wire::IsCode(req.TrCd, wire::kCodeSignOn)) {
        unsigned long& last = last_signon_[terminal];
        last = std::max(last, number);
    } else {
        auto it = bodies_.find(key);
        if (it == bodies_.end()) {
            if (body_order_.size() >= kMaxBodiesSeen) {
                bodies_.erase(body_order_.front());
                body_order_.pop_front();
            }
            body_order_.push_back(key);
            it = bodies_.emplace(key, 0).first;
        } else {
            const auto signon = last_signon_.find(terminal);
            if (it->second < number && signon != last_signon_.end() && signon->second > it->second &&
                signon->second < number)
                earlier = it->second;
        }
        it->second = number;
    }
    hold.unlock();
    pass_note_point(number);
    return earlier;
}

void RepeatLedger::pass_note_point(unsigned long number) {
    std::lock_guard<std::mutex> hold(lock_);
    if (number < notes_below_ || !passed_.insert(number).second) return;
    while (passed_.erase(notes_below_) != 0) ++notes_below_;
    note_turn_.notify_all();
}

unsigned long RunLedger::note_run(const std::string& terminal, std::uint32_t journal, unsigned long number) {
    if (journal == 0) return 0;
    const RunKey key{terminal, journal};
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = runs_.find(key);
    if (it != runs_.end()) return it->second;
    if (order_.size() >= kMaxRunsKept) {
        runs_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(key);
    runs_.emplace(key, number);
    return 0;
}

}  // namespace zennor
