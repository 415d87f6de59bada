/* quenda_caller.c: the smallest complete application of Quenda, linked against its import
 * library (Windows) or shared library (POSIX). It checks that the library started, runs one
 * deposit ("1010"), asks for the work date and a journal number, says why when a call fails,
 * and exits 0 only when the data service answered the deposit.
 *
 * The lines that build it, run from the package's folder (gcc on Linux, MinGW, MSVC-style
 * with clang and lld-link, MSVC): docs/integration.md, "Building against the package".
 *
 * Built with CALLER_FREESTANDING it needs no C runtime at all (its own entry point, output
 * through kernel32), for an MSVC-style link where no MSVC C runtime is at hand. */
#include <stddef.h>

#include "quenda.h"

static void put(const char *text);           /* one text to standard output */
static void put_int(int value);

static void copy_text(char *to, size_t size, const char *from) {
    size_t i = 0;
    for (; from[i] != '\0' && i + 1 < size; ++i) to[i] = from[i];
    to[i] = '\0';
}

/* Why the last call failed (GB2312 text, as ReqErr.log holds it), on its own line. */
static void put_reason(const char *what) {
    char reason[512];
    Quenda_LastError(reason, (int)sizeof reason);
    put(what);
    put(" failed: ");
    put(reason);
    put("\n");
}

static int run(void) {
    /* The record is 1500 bytes, natural alignment; every member not set stays zero. */
    static STR8583 rec;
    char work_date[9];
    int journal = 0;
    int result;

    /* Loading started the library; this says whether it could (Ozmic, 3DES, named objects). */
    if (Quenda_Init() != 0) {
        put_reason("Quenda_Init");
        return 2;
    }

    /* Only the members 1010's request carries travel (docs/codes.md); others are not sent. */
    copy_text(rec.TrCd, sizeof rec.TrCd, "1010");          /* a deposit */
    rec.TranAmt = 2500;                                     /* amount in cents */
    copy_text(rec.CompCode, sizeof rec.CompCode, "0001");   /* this terminal */
    copy_text(rec.Oper, sizeof rec.Oper, "0007");           /* the operator */

    result = ReqTran(&rec, 10);                             /* at most 10 s, sign-on included */
    put("ReqTran: ");
    put_int(result);
    if (result == 0) {
        /* Answered: Return says how the data service judged it ("0000" is success). */
        put(", Return ");
        put(rec.Return);
        put("\n");
    } else {
        /* -1: not sent; -3: outcome unknown, ask the service before sending it again. */
        put("\n");
        put_reason("ReqTran");
    }

    /* GetWorkDate writes 8 characters and no terminator. */
    if (GetWorkDate(work_date) == 0) {
        work_date[8] = '\0';
        put("work date: ");
        put(work_date);
        put("\n");
    } else {
        put_reason("GetWorkDate");
    }
    if (GetCurJournal(&journal) == 0) {
        put("journal number: ");
        put_int(journal);
        put("\n");
    } else {
        put_reason("GetCurJournal");
    }
    return result == 0 ? 0 : 1;
}

static void put_int(int value) {
    char text[12];
    int i = (int)sizeof text - 1;
    unsigned int v = value < 0 ? 0u - (unsigned int)value : (unsigned int)value;
    text[i] = '\0';
    do {
        text[--i] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) text[--i] = '-';
    put(text + i);
}

#ifndef CALLER_FREESTANDING
#include <stdio.h>

static void put(const char *text) { fputs(text, stdout); }

int main(void) { return run(); }

#else
/* No C runtime: kernel32 directly, and the entry point the linker is told about. */
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void put(const char *text) {
    unsigned long size = 0, written = 0;
    while (text[size] != '\0') ++size;
    WriteFile(GetStdHandle((unsigned long)-11) /* standard output */, text, size, &written, 0);
}

void __stdcall caller_entry(void) { ExitProcess((unsigned int)run()); }
#endif
