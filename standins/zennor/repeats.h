/* The repeat ledger: which request came again from the same terminal after it signed on
 * anew, so the log can say repeat-of=<the earlier exchange>. Requests are noted in the
 * order their exchanges were accepted, whatever order their threads run in. Thread-safe. */
#ifndef ZENNOR_REPEATS_H
#define ZENNOR_REPEATS_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "str8583.h"

namespace zennor {

class RepeatLedger {
public:
    /* Notes the opened request of exchange `number`, in the order the exchanges were
     * accepted (it waits, a bounded time, for the earlier ones). A sign-on counts for its
     * terminal; for any other code, when the same plain body came from the same terminal
     * in an earlier exchange and the terminal signed on since, that exchange's number is
     * returned, else 0. */
    unsigned long note_request(const std::string& terminal, const STR8583& req, unsigned long number);
    /* Exchange `number` is past the point where it notes its request (or never gets there). */
    void pass_note_point(unsigned long number);

private:
    using BodyKey = std::pair<std::string, std::uint64_t>; /* terminal, hash of the plain body */

    std::mutex lock_;
    std::condition_variable note_turn_;
    unsigned long notes_below_ = 1;                    /* every exchange below is past its note point */
    std::set<unsigned long> passed_;                   /* past it, above notes_below_ */
    std::map<std::string, unsigned long> last_signon_; /* exchange of each terminal's last sign-on */
    std::map<BodyKey, unsigned long> bodies_;          /* the last exchange with each body */
    std::deque<BodyKey> body_order_;                   /* oldest first; the oldest go past the bound */
};

/* What the service ran, by terminal and journal number (NewFromJournal), for the defence a
 * site's data service needs against a request sent again: a second request with the same
 * number from the same terminal is refused, not run. Thread-safe; bounded (the oldest are
 * forgotten first). */
class RunLedger {
public:
    /* Exchange `number` is about to run the terminal's request with this journal number. 0
     * when it may (the number is noted), else the exchange that ran it before. A journal
     * number of 0 is never noted or refused. */
    unsigned long note_run(const std::string& terminal, std::uint32_t journal, unsigned long number);

private:
    using RunKey = std::pair<std::string, std::uint32_t>; /* terminal, journal number */

    std::mutex lock_;
    std::map<RunKey, unsigned long> runs_;
    std::deque<RunKey> order_; /* oldest first */
};

}  // namespace zennor

#endif
