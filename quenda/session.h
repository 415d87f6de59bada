/* Sign-on and the state it feeds: session key, work date, the machine's journal counter,
 * the clock; and the exchange log. */
#ifndef QUENDA_SESSION_H
#define QUENDA_SESSION_H

#include <cstdint>

#include "platform/platform.h"
#include "transport.h"

namespace quenda {

/* Journal numbers run from 1 to this, then start again at 1. */
constexpr std::int32_t kJournalLimit = 90000000;

/* Signs on (kCodeSignOn under the static key) within the deadline. 0 on success; otherwise
 * the failed exchange's result, or kTranNotSent when the answer's Return is not kReturnOk,
 * its TrCd is not kCodeSignOn or its Dynamickey is no whole session key; nothing changes
 * then. text (at least kCodeSize bytes), when given, receives the answer's Return
 * (kReturnNoSessionKey for a missing key; empty when nothing was unpacked). */
int SignOn(char* text, Deadline deadline);

void SetWorkDate(const char* date);  // exactly 8 bytes
/* The counter becomes value + 1; a value that would leave it negative or 0 restarts at 1. */
void SetJournal(std::uint32_t value);
/* Reads the shared counter (under the journal mutex). */
std::int32_t JournalCounter();
/* Sets the shared counter (under the journal mutex; nothing when it cannot be taken). */
void SetJournalCounter(std::int32_t value);

/* Year, month, day, hour, minute, second from a YYYYMMDDhhmmss text, each read as the C
 * library's atoi reads its characters. False when the result is not a valid date and time
 * (an empty text, month 13, 30 February...): the clock must then be left alone. */
bool ParseDateTime(plat::LocalTime* t, const char* text);
/* Sets the local clock from the text, keeping the milliseconds; failures are ignored. */
void SetClockFromServer(const char* text);

/* Appends the local time and the text to ".\ReqErr.log", each line ending CR CR LF;
 * nothing happens when the file cannot be opened. */
void WriteReqLog(const char* text);
/* Appends one line: the local time, a blank and the text (a failed call's line). */
void WriteReqLogLine(const char* text);

/* A start-up that makes the library refuse to load (Windows): nobody can ask it why, so the
 * failure line (quenda_refused_text with this thread's reason) is appended to the log, and
 * its text without the time is left in `text` for the debugger. */
void WriteRefusedStart(char* text, std::size_t size);

/* The end of an exported call: 0 clears the thread's reason; a failure adds which
 * Zennor.ini was in force to its reason and appends the code, the result and the reason to
 * the log. Returns rc. */
int EndCall(const char* code, int rc);

int GetWorkDate(char* out);
int GetCurJournal(int* out);
int EncryptPass(const char* in, char* out);

}  // namespace quenda

#endif
