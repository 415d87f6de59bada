/* Sign-on and the state it feeds, all of it here: the session key and whether this process
 * signed on, the work date, the machine's journal counter, the clock. Start-up (startup.h)
 * only makes the place they live in and the static key. A sign-on is one exchange
 * (exchange.h); the transaction flow (request.h) sits above it. */
#ifndef QUENDA_SESSION_H
#define QUENDA_SESSION_H

#include <cstdint>

#include "key_text.h"
#include "session_key.h"
#include "platform/platform.h"
#include "startup.h"
#include "transport.h"
#include "wire/codes.h"

namespace quenda {

/* Journal numbers run from 1 to this, then start again at 1. */
constexpr std::int32_t kJournalLimit = 90000000;

/* Return after a sign-on answered kReturnOk without a whole session key in Dynamickey. */
inline constexpr wire::Code kReturnNoSessionKey = "-145";

/* Signs on (kCodeSignOn under the static key) within the deadline. 0 on success; otherwise
 * the failed exchange's result, or kTranNotSent when the answer's Return is not kReturnOk,
 * its TrCd is not kCodeSignOn or its Dynamickey is no whole session key, or when the journal
 * mutex could not be had before the deadline to store the journal base; nothing changes
 * then. text (at least kCodeSize bytes), when given, receives the answer's Return
 * (kReturnNoSessionKey for a missing key; empty when nothing was unpacked). */
int SignOn(char* text, Deadline deadline);

/* What this thread's last sign-on was answered, for reqtran --check (Quenda_Diagnose): its
 * Return, the work date and the clock time it carried, and what became of setting the clock
 * (a platform error value). Nothing secret. */
struct SignOnSeen {
    bool answered = false;
    char ret[wire::kCodeSize] = {};
    char work_date[9] = {};
    char clock[15] = {};
    int clock_result = 0;
};
const SignOnSeen& LastSignOn();

/* The session key and SignedOn: session_key.h, defined in session.cpp. */

void SetWorkDate(const char* date);  // exactly 8 bytes
/* The counter becomes value + 1; a value that would leave it negative or 0 restarts at 1.
 * False, with the reason, and nothing changed, when the journal mutex could not be had
 * before the deadline. */
bool SetJournal(std::uint32_t value, const Deadline& deadline);
/* Reads the shared counter (under the journal mutex, waited for at most kDefaultTimeoutMs). */
std::int32_t JournalCounter();
/* Sets the shared counter under the journal mutex; false, and nothing changed, when it
 * could not be had within wait_ms. */
bool SetJournalCounter(std::int32_t value, unsigned wait_ms = kDefaultTimeoutMs);

/* Year, month, day, hour, minute, second from a YYYYMMDDhhmmss text, each read as the C
 * library's atoi reads its characters. False when the result is not a valid date and time
 * (an empty text, month 13, 30 February...): the clock must then be left alone. */
bool ParseDateTime(plat::LocalTime* t, const char* text);
/* Sets the local clock from the text, keeping the milliseconds; failures are ignored. The
 * platform's result (kInvalid when the text is no valid time). */
int SetClockFromServer(const char* text);

/* The exports: one deadline of timeout_ms for the whole call, its waits for the journal
 * mutex and its sign-ons included. */
int GetWorkDate(char* out, unsigned timeout_ms = kDefaultTimeoutMs);
int GetCurJournal(int* out, unsigned timeout_ms = kDefaultTimeoutMs);

}  // namespace quenda

#endif
