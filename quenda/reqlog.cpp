#include "reqlog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "exchange.h"
#include "log_text.h"
#include "platform/platform.h"
#include "call_reason.h"
#include "startup.h"

namespace quenda {

std::atomic<int> detail::g_log_note{0};

namespace {

constexpr char kLogPath[] = ".\\ReqErr.log";

// A log that cannot be written is said once per process, in the reason of the call that met
// it (whether or not that call failed otherwise) and to a debugger: every later line would
// fail the same way, and repeating it in every reason would bury the reasons themselves.
enum : int { kNoteNone, kNoteWriting, kNotePending = detail::kLogNotePending, kNoteGiven };
std::atomic<int>& g_note = detail::g_log_note;
std::thread::id g_note_thread;
char g_note_text[kReasonSize];

void NoteUnwritableLog(int err) {
    int expected = kNoteNone;
    if (!g_note.compare_exchange_strong(expected, kNoteWriting, std::memory_order_acq_rel)) return;
    const SystemSaid said(err);  // first: the calls below may overwrite what the system said
    char folder[512];
    char path[sizeof folder + 16];
    if (plat::current_folder(folder, sizeof folder) > 0) {
        std::snprintf(path, sizeof path, "%s\\ReqErr.log", folder);
    } else {
        std::snprintf(path, sizeof path, "%s", kLogPath);
    }
    FormatReason<QR_LOG_UNWRITABLE>(g_note_text, sizeof g_note_text, Shown(path).text, said.text);
    g_note_thread = std::this_thread::get_id();
    g_note.store(kNotePending, std::memory_order_release);
    plat::debug_text(g_note_text);
}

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
    plat::clear_os_error();
    const int err = plat::append_file(kLogPath, bytes, out);
    if (err != plat::kOk) NoteUnwritableLog(err);  // the transaction itself is not failed for it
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

// The note of an unwritable log goes into the reason of the call that met it.
void TakeLogNote() {
    if (g_note.load(std::memory_order_acquire) != kNotePending || g_note_thread != std::this_thread::get_id()) return;
    int expected = kNotePending;
    if (g_note.compare_exchange_strong(expected, kNoteGiven, std::memory_order_acq_rel)) AppendReason(g_note_text);
}

// "4400" in TrCd of an answered call: the service's word, after the call's last attempt,
// that the keys were out of step and it did not run the request.
bool AnsweredKeyLost(const STR8583& rec) { return IsKeyLost(rec); }

int EndFailedCall(const char* code, int rc, const STR8583* rec) {
    if (rc == kTranOk && (rec == nullptr || !AnsweredKeyLost(*rec))) {
        ClearReason();
        TakeLogNote();
        return rc;
    }
    // What an earlier attempt of the call met is not the story: the last attempt was not run.
    if (rc == kTranOk)
        Fail(wire::IsCode(rec->Return, kReturnKeyCheckFailed) ? PlainReason(QR_KEY_CHECK_LAST)
                                                              : PlainReason(QR_KEY_LOST_LAST));
    // Which settings were in force belongs to every failure's story.
    char note[kReasonSize];
    FormatConfigNote(state().config, note, sizeof note);
    if (Initialised()) AppendReason(note);
    char line[kReasonSize + 64];
    quenda_failure_text(line, sizeof line, code, rc, Reason());
    WriteReqLogLine(line);
    TakeLogNote();
    return rc;
}

void ResetLogNoteForTests() { g_note.store(kNoteNone, std::memory_order_release); }

}  // namespace quenda
