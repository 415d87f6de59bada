/* quenda_caller.c: a complete small application of Quenda, linked against its import library
 * (Windows) or shared library (POSIX). It checks that the library started, takes a journal
 * number for a deposit ("1010"), runs the deposit, handles every result ReqTran can give
 * (docs/integration.md, "Result codes and what to do"), asks for the work date, and says why
 * when a call fails.
 *
 * What it shows above all: the request is built once and kept. ReqTran writes the answer over
 * the record it is given (or marks it, TrCd "4400"), so when a result advises sending the
 * request again, it is the kept request that goes out again, never the record that came back.
 *
 * Exit status: 0 the deposit was answered with Return "0000"; 1 it was not run (refused by the
 * service, or not sent even the second time); 2 the library or the journal number could not be
 * had, so nothing was sent; 3 outcome unknown: ask the data service before sending it again.
 *
 * The lines that build it, run from the package's folder (gcc on Linux, MinGW, MSVC-style
 * with clang and lld-link, MSVC): docs/integration.md, "Building against the package".
 *
 * Built with CALLER_FREESTANDING it needs no C runtime at all (its own entry point, output
 * through kernel32), for an MSVC-style link where no MSVC C runtime is at hand. */
#include <stddef.h>

#include "quenda.h"

static void put(const char *text); /* one text to standard output */
static void put_int(int value);

/* Byte loops, not the C library's copies: the freestanding build has none. */
static void copy_text(char *to, size_t size, const char *from) {
    size_t i = 0;
    for (; from[i] != '\0' && i + 1 < size; ++i) to[i] = from[i];
    to[i] = '\0';
}

static void copy_record(STR8583 *to, const STR8583 *from) {
    const unsigned char *src = (const unsigned char *)from;
    unsigned char *dst = (unsigned char *)to;
    size_t i;
    for (i = 0; i < sizeof *to; ++i) dst[i] = src[i];
}

/* The first four characters of a code member (TrCd, Return) are `code`. */
static int is_code(const char *member, const char *code) {
    int i;
    for (i = 0; i < 4; ++i)
        if (member[i] != code[i]) return 0;
    return 1;
}

/* A member of the answer, at most four characters, as text: nothing of the service's is
 * trusted to end where it should. */
static void put_code(const char *member) {
    char text[5];
    int i;
    for (i = 0; i < 4 && member[i] != '\0'; ++i) text[i] = member[i];
    text[i] = '\0';
    put(text);
}

/* Why the last call failed (GB2312 text, as ReqErr.log holds it), on its own line. */
static void put_reason(const char *what) {
    char reason[512];
    Quenda_LastError(reason, (int)sizeof reason);
    put("  ");
    put(what);
    put(": ");
    put(reason);
    put("\n");
}

/* What a result of ReqTran leaves the application to do. */
enum next_step {
    DONE,        /* answered, Return "0000" */
    REFUSED,     /* answered and judged by the service: Return says why */
    SEND_AGAIN,  /* the service did not run it: the kept request may go again */
    ASK_SERVICE, /* it may have run: ask the data service before sending it again */
};

/* Reads the result and the record the way docs/integration.md's table does: the result, then
 * TrCd (which says "4400" when the library marked or the service refused the attempt), and
 * only then Return. */
static enum next_step judge(int result, const STR8583 *rec) {
    put("ReqTran: ");
    put_int(result);
    switch (result) {
    case QUENDA_TRAN_OK:
        if (is_code(rec->TrCd, "4400")) {
            put(", TrCd 4400: not run (keys out of step)");
            return SEND_AGAIN;
        }
        put(", TrCd ");
        put_code(rec->TrCd);
        put(", Return ");
        put_code(rec->Return);
        if (is_code(rec->Return, "0000")) {
            put(": done");
            return DONE;
        }
        /* Only "0000" and "4400" mean the same at every site; what this code means, and whether
         * the request may be sent again, is for the site's data service operator to say. */
        put(": refused by the data service");
        return REFUSED;
    case QUENDA_TRAN_NOT_SENT:
        put(": not sent");
        return SEND_AGAIN;
    case QUENDA_TRAN_UPLOAD_FAILED:
        /* This deposit carries no photo (PhotoYesNo stays 0: a '1' would start an upload,
         * whatever the code). After a photo that could not be opened nothing was sent; after a
         * broken upload the request may have run: the reason says which. */
        put(": photo upload failed");
        return ASK_SERVICE;
    case QUENDA_TRAN_ANSWER_FAILED:
        if (!is_code(rec->TrCd, "4400")) {
            put(": not sent (the sign-on before it failed)");
            return SEND_AGAIN;
        }
        put(": outcome unknown");
        return ASK_SERVICE;
    case QUENDA_TRAN_DOWNLOAD_FAILED:
        /* Answered, so run as Return says; only the photo is missing. Never send it again to
         * fetch the photo. */
        put(", Return ");
        put_code(rec->Return);
        put(": answered, photo download failed");
        return is_code(rec->Return, "0000") ? DONE : REFUSED;
    default:
        put(": not a documented result");
        return ASK_SERVICE;
    }
}

static int run(void) {
    /* The request, built once and kept; every attempt sends a copy of it. Records are 1500
     * bytes, natural alignment; every member not set stays zero. */
    static STR8583 request;
    static STR8583 rec;
    char work_date[9];
    int journal = 0;
    int attempt;
    enum next_step next = ASK_SERVICE;

    /* Loading started the library; this says whether it could (Ozmic, 3DES, named objects). */
    if (Quenda_Init() != 0) {
        put("Quenda_Init failed\n");
        put_reason("reason");
        return 2;
    }

    /* A money transaction goes out with a journal number of its own, drawn first: by it the
     * data service can refuse a request it has run already, and the site can ask about it. */
    if (GetCurJournal(&journal) != 0) {
        put("GetCurJournal failed: nothing was sent\n");
        put_reason("reason");
        return 2;
    }
    put("journal number: ");
    put_int(journal);
    put("\n");

    /* Only the members 1010's request carries travel (docs/codes.md); others are not sent. */
    copy_text(request.TrCd, sizeof request.TrCd, "1010");        /* a deposit */
    request.TranAmt = 2500;                                       /* in the data service's unit */
    copy_text(request.CompCode, sizeof request.CompCode, "0001"); /* this terminal */
    copy_text(request.Oper, sizeof request.Oper, "0007");         /* the operator */
    request.NewFromJournal = (unsigned int)journal;

    /* At most twice: once, and once more when the result says the service did not run it. */
    for (attempt = 1; attempt <= 2; ++attempt) {
        int result;
        copy_record(&rec, &request); /* the request as built, never an earlier answer */
        result = ReqTran(&rec, 10);  /* at most 10 s, sign-on included */
        next = judge(result, &rec);
        if (next == SEND_AGAIN && attempt == 1) {
            put("; sending the kept request again\n");
            continue;
        }
        put("\n");
        if (next != DONE) put_reason("reason");
        break;
    }
    if (next == ASK_SERVICE) {
        put("do not send it again before the data service says whether journal number ");
        put_int(journal);
        put(" ran\n");
    }

    /* GetWorkDate writes 8 characters and no terminator. */
    if (GetWorkDate(work_date) == 0) {
        work_date[8] = '\0';
        put("work date: ");
        put(work_date);
        put("\n");
    } else {
        put("GetWorkDate failed\n");
        put_reason("reason");
    }
    switch (next) {
    case DONE: return 0;
    case ASK_SERVICE: return 3;
    default: return 1;
    }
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
