/* The texts Quenda writes to ReqErr.log, as GB2312 bytes. */
#ifndef QUENDA_LOG_TEXT_H
#define QUENDA_LOG_TEXT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The duration line of a completed exchange, zero-terminated in out; its length. */
int quenda_duration_text(char* out, size_t size, int milliseconds);

#ifdef __cplusplus
}
#endif

#endif
