/* The exchange log, ".\ReqErr.log", and the end of every exported call, which writes a
 * failed call's line to it. */
#ifndef QUENDA_REQLOG_H
#define QUENDA_REQLOG_H

#include <cstddef>

#include <atomic>

#include "call_reason.h"
#include "str8583.h"

namespace quenda {

/* Appends the local time and the text to ".\ReqErr.log", each line ending CR CR LF. A log
 * that cannot be written (a link, a FIFO, another user's file, a read-only file or folder)
 * takes nothing and fails nothing: the first time in a process, the reason of the call that
 * met it says so with the path and what the system said (EndCall), and a debugger gets it. */
void WriteReqLog(const char* text);
/* Appends one line: the local time, a blank and the text (a failed call's line). */
void WriteReqLogLine(const char* text);

/* A start-up that makes the library refuse to load (Windows): nobody can ask it why, so the
 * failure line (quenda_refused_text with this thread's reason) is appended to the log, and
 * its text without the time is left in `text` for the debugger. */
void WriteRefusedStart(char* text, std::size_t size);

/* The end of an exported call that failed, or was answered 0 with TrCd "4400" after its
 * last attempt (rec, when given, is the record as the caller gets it: not run, though
 * answered): adds which Zennor.ini was in force to the thread's reason and appends the code,
 * the result and the reason to the log. A log this call could not write is added to its
 * reason, once per process. Returns rc. */
int EndFailedCall(const char* code, int rc, const STR8583* rec);
/* Whether rec's TrCd says "4400": the service did not run the last attempt. */
bool AnsweredKeyLost(const STR8583& rec);
/* Adds the note of an unwritable log to this thread's reason, when this thread met it. */
void TakeLogNote();

namespace detail {
/* kLogNotePending while a log that could not be written waits to be said in a reason. */
constexpr int kLogNotePending = 2;
extern std::atomic<int> g_log_note;
}  // namespace detail

/* The end of an exported call: 0 clears the thread's reason (inline: the success path of
 * a journal number is little more than its lock); a failure is EndFailedCall's. Returns rc. */
inline int EndCall(const char* code, int rc, const STR8583* rec = nullptr) {
    if (rc != 0 || (rec != nullptr && AnsweredKeyLost(*rec))) return EndFailedCall(code, rc, rec);
    ClearReason();
    if (detail::g_log_note.load(std::memory_order_relaxed) == detail::kLogNotePending) TakeLogNote();
    return 0;
}

/* Lets the next unwritable log be said again (tests of that note). */
void ResetLogNoteForTests();

}  // namespace quenda

#endif
