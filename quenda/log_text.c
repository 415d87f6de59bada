/* Compiled to GB2312 (see CMakeLists.txt): keep C++ library headers out of this file. */
#include "log_text.h"

#include <stdio.h>

#include "platform/escape.h"

int quenda_duration_text(char* out, size_t size, int milliseconds) {
    return snprintf(out, size, "该交易占用时间%d毫秒!", milliseconds);
}

/* The templates, from the one list; compiled here, they are GB2312 bytes. */
static const char* const kReasons[QR_COUNT_] = {
#define QR(id, params, text) [id] = text,
#include "reason_list.h"
#undef QR
};

/* Where a reason is being written: out of size bytes, n bytes formatted so far (also past
 * the end, to return the whole length as snprintf does). */
struct sink {
    char* out;
    size_t size;
    size_t n;
};

static void put_byte(struct sink* k, char c) {
    if (k->size > 0 && k->n < k->size - 1) k->out[k->n] = c;
    ++k->n;
}

static void put_text(struct sink* k, const char* s) {
    for (; *s != '\0'; ++s) put_byte(k, *s);
}

/* A text of the peer's (or the caller's) as a reason shows it: a byte below 0x20 or 0x7F
 * becomes \xHH, so a name cannot end the log line early or move a terminal's cursor. */
static void put_escaped(struct sink* k, const char* s, size_t max) {
    char shown[4];
    for (size_t i = 0; i < max && s[i] != '\0'; ++i) {
        const unsigned char c = (unsigned char)s[i];
        const size_t n = cc_escape_byte(cc_escape_keeps(CC_ESCAPE_TEXT, c), c, shown);
        for (size_t j = 0; j < n; ++j) put_byte(k, shown[j]);
    }
}

static int finish(struct sink* k) {
    if (k->size > 0) k->out[k->n < k->size ? k->n : k->size - 1] = '\0';
    return k->n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)k->n;
}

/* The templates hold %s, %d, %u and %ld only (a test checks it); every %s is escaped. A
 * reason wrapped in another one is escaped already, and escaping it again changes nothing. */
static int format_escaped(char* out, size_t size, const char* template_text, va_list args) {
    struct sink k = {out, size, 0};
    char number[24];
    for (const char* p = template_text; *p != '\0'; ++p) {
        if (*p != '%') {
            put_byte(&k, *p);
            continue;
        }
        ++p;
        if (*p == 's') {
            const char* s = va_arg(args, const char*);
            put_escaped(&k, s != NULL ? s : "", (size_t)-1);
        } else if (*p == 'd') {
            snprintf(number, sizeof number, "%d", va_arg(args, int));
            put_text(&k, number);
        } else if (*p == 'u') {
            snprintf(number, sizeof number, "%u", va_arg(args, unsigned));
            put_text(&k, number);
        } else if (p[0] == 'l' && p[1] == 'd') {
            ++p;
            snprintf(number, sizeof number, "%ld", va_arg(args, long));
            put_text(&k, number);
        } else {
            put_byte(&k, '?');
            if (*p == '\0') break;
        }
    }
    return finish(&k);
}

const char* quenda_reason_template(enum quenda_reason id) {
    return (int)id < 0 || id >= QR_COUNT_ ? NULL : kReasons[id];
}

int quenda_reason_vformat(char* out, size_t size, enum quenda_reason id, va_list args) {
    const char* t = quenda_reason_template(id);
    if (t == NULL) return snprintf(out, size, "?");
    return format_escaped(out, size, t, args);
}

int quenda_escape_text(char* out, size_t size, const char* text) {
    struct sink k = {out, size, 0};
    put_escaped(&k, text, (size_t)-1);
    return finish(&k);
}

/* A format of its own for the two lines below, as the reasons are formatted; its conversions
 * are printf's, so the compiler checks the arguments against the literal. */
static int format_line(char* out, size_t size, const char* template_text, ...) __attribute__((format(printf, 3, 4)));
static int format_line(char* out, size_t size, const char* template_text, ...) {
    va_list args;
    va_start(args, template_text);
    const int n = format_escaped(out, size, template_text, args);
    va_end(args);
    return n;
}

int quenda_failure_text(char* out, size_t size, const char* code, int result, const char* reason) {
    char code4[5] = {0};
    for (int i = 0; i < 4 && code[i] != '\0'; ++i) code4[i] = code[i];
    return format_line(out, size, "交易 %s 失败（结果 %d）：%s", code4, result, reason);
}

int quenda_refused_text(char* out, size_t size, const char* reason) {
    return format_line(out, size, "Quenda.dll 拒绝加载：%s", reason);
}
