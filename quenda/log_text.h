/* The texts Quenda writes to ReqErr.log and gives as the reason of a failure, as GB2312
 * bytes. */
#ifndef QUENDA_LOG_TEXT_H
#define QUENDA_LOG_TEXT_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The duration line of a completed exchange, zero-terminated in out; its length. */
int quenda_duration_text(char* out, size_t size, int milliseconds);

/* What a failure reason says: one template each, listed with the arguments it takes in
 * reason_list.h. */
enum quenda_reason {
#define QR(id, params, text) id,
#include "reason_list.h"
#undef QR
    QR_COUNT_
};

/* The reason `id` with its arguments, zero-terminated in out (cut to size - 1); the length
 * it would have had. Every text argument is shown escaped (quenda_escape_text). */
int quenda_reason_vformat(char* out, size_t size, enum quenda_reason id, va_list args);
/* The template of `id`, or null. */
const char* quenda_reason_template(enum quenda_reason id);
/* A text as reasons and log lines show it: each byte below 0x20 and 0x7F as \xHH (upper
 * case hex), every other byte as it is. Zero-terminated in out (cut to size - 1); the
 * length it would have had. */
int quenda_escape_text(char* out, size_t size, const char* text);

/* The ReqErr.log line of a failed call, without its time stamp and line end: the code (its
 * first four bytes), the result and the reason, escaped. Its length, as snprintf gives it. */
int quenda_failure_text(char* out, size_t size, const char* code, int result, const char* reason);

/* The ReqErr.log line of a start-up that made the library refuse to load (Windows), without
 * its time stamp and line end. Its length, as snprintf gives it. */
int quenda_refused_text(char* out, size_t size, const char* reason);

#ifdef __cplusplus
}
#endif

#endif
