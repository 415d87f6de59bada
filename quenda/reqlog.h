/* The exchange log, ".\ReqErr.log", and the end of every exported call, which writes a
 * failed call's line to it. */
#ifndef QUENDA_REQLOG_H
#define QUENDA_REQLOG_H

#include <cstddef>

#include "reason.h"

namespace quenda {

/* Appends the local time and the text to ".\ReqErr.log", each line ending CR CR LF;
 * nothing happens when the file cannot be opened. */
void WriteReqLog(const char* text);
/* Appends one line: the local time, a blank and the text (a failed call's line). */
void WriteReqLogLine(const char* text);

/* A start-up that makes the library refuse to load (Windows): nobody can ask it why, so the
 * failure line (quenda_refused_text with this thread's reason) is appended to the log, and
 * its text without the time is left in `text` for the debugger. */
void WriteRefusedStart(char* text, std::size_t size);

/* The end of an exported call that failed: adds which Zennor.ini was in force to the
 * thread's reason and appends the code, the result and the reason to the log. Returns rc. */
int EndFailedCall(const char* code, int rc);

/* The end of an exported call: 0 clears the thread's reason (inline: the success path of
 * a journal number is little more than its lock); a failure is EndFailedCall's. Returns rc. */
inline int EndCall(const char* code, int rc) {
    if (rc != 0) return EndFailedCall(code, rc);
    ClearReason();
    return 0;
}

}  // namespace quenda

#endif
