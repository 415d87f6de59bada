#include "reqlog.h"

#include <cstdio>

#include "log_text.h"
#include "platform/platform.h"
#include "reason.h"
#include "startup.h"

namespace quenda {

namespace {

// Appends an entry whose lines end in LF; each LF is written CR CR LF.
void AppendLogEntry(const char* lines, int n) {
    // The log has always been written in Windows text mode, which turns each LF into CR LF;
    // the same bytes are written everywhere so the file reads alike on every platform.
    char bytes[(kReasonSize + 128) * 2];
    std::size_t out = 0;
    for (int i = 0; i < n && lines[i] != '\0' && out + 2 < sizeof bytes; ++i) {
        if (lines[i] == '\n') bytes[out++] = '\r';
        bytes[out++] = lines[i];
    }
    // One append per entry: entries of concurrent threads and processes never interleave.
    plat::append_file(".\\ReqErr.log", bytes, out);  // cannot be written: nothing is logged
}

}  // namespace

void WriteReqLog(const char* text) {
    plat::LocalTime now;
    plat::local_time(&now);
    char lines[256 + 256];
    int n = std::snprintf(lines, sizeof lines, "%04d/%02d/%02d %02d:%02d:%02d\r\n%.253s\r\n", now.year, now.month,
                          now.day, now.hour, now.minute, now.second, text);
    if (n < 0) return;
    AppendLogEntry(lines, n < static_cast<int>(sizeof lines) ? n : static_cast<int>(sizeof lines) - 1);
}

void WriteReqLogLine(const char* text) {
    plat::LocalTime now;
    plat::local_time(&now);
    char line[kReasonSize + 128];
    int n = std::snprintf(line, sizeof line, "%04d/%02d/%02d %02d:%02d:%02d %s\r\n", now.year, now.month, now.day,
                          now.hour, now.minute, now.second, text);
    if (n < 0) return;
    AppendLogEntry(line, n < static_cast<int>(sizeof line) ? n : static_cast<int>(sizeof line) - 1);
}

void WriteRefusedStart(char* text, std::size_t size) {
    if (size == 0) return;
    quenda_refused_text(text, size, Reason());
    WriteReqLogLine(text);
}

int EndFailedCall(const char* code, int rc) {
    // Which settings were in force belongs to every failure's story.
    char note[kReasonSize];
    FormatConfigNote(state().config, note, sizeof note);
    if (Initialised()) AppendReason(note);
    char line[kReasonSize + 64];
    quenda_failure_text(line, sizeof line, code, rc, Reason());
    WriteReqLogLine(line);
    return rc;
}

}  // namespace quenda
