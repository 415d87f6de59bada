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

/* What a failure reason says, one template each; the arguments each takes are in
 * log_text.c beside its text. */
enum quenda_reason {
    QR_STARTUP_LIBRARY,           /* library file, system text */
    QR_STARTUP_EXPORT,            /* library file, export name */
    QR_STARTUP_OBJECT,            /* object name, what the system said */
    QR_STARTUP_SOCKETS,           /* what the system said */
    QR_STARTUP_NEEDS,             /* library file, the library it loads, where, what the system said */
    QR_STARTUP_LOOKED,            /* where a library was looked for */
    QR_NOT_STARTED,               /* the start-up's reason */
    QR_NO_RECORD,                 /* - */
    QR_CONFIG_READ,               /* path of Zennor.ini, its problems (QR_CONFIG_*_PROBLEM each; may be empty) */
    QR_CONFIG_MISSING,            /* path of Zennor.ini, where it was looked for (QR_CONFIG_FROM_*), address, port */
    QR_CONNECT,                   /* address, port, attempts, milliseconds, what the system said */
    QR_CONNECT_NO_TIME,           /* address, port, milliseconds */
    QR_CONNECT_NOT_DOTTED,        /* address, port */
    QR_PACK,                      /* code */
    QR_SEND,                      /* bytes sent, bytes, what stopped it */
    QR_UPLOAD_OPEN,               /* path, what the system said */
    QR_UPLOAD_BLOCK,              /* path, block number, bytes sent, what stopped it */
    QR_UPLOAD_SHORT,              /* path, block number, bytes announced */
    QR_UPLOAD_REWIND,             /* path, block number, what the system said */
    QR_UPLOAD_READ,               /* path, block number, what the system said */
    QR_ANSWER_TIMEOUT,            /* milliseconds, bytes received */
    QR_ANSWER_CLOSED,             /* bytes received */
    QR_ANSWER_RECV,               /* bytes received, what the system said */
    QR_ANSWER_HEAD_SUM,           /* - */
    QR_ANSWER_DATALEN,            /* DataLen */
    QR_ANSWER_BODY_SUM,           /* body bytes */
    QR_ANSWER_STATIC_KEY,         /* - */
    QR_ANSWER_SESSION_KEY,        /* - */
    QR_ANSWER_STATIC_FOR_SESSION, /* code of the answer */
    QR_ANSWER_UNPACK,             /* code of the request, UnRetPackProc's result, body bytes */
    QR_ANSWER_UNPACK_SIZE,        /* code of the request, body bytes, bound */
    QR_ANSWER_OTHER_CODE,         /* code of the answer, code of the request */
    QR_DOWNLOAD,                  /* name, what failed */
    QR_BLOCK_HEAD_SUM,            /* block number */
    QR_BLOCK_COUNT,               /* block number, count */
    QR_BLOCK_DATA_SUM,            /* block number */
    QR_BLOCK_SHORT,               /* block number, bytes received, bytes wanted, what stopped it */
    QR_BLOCK_TOO_MANY,            /* blocks */
    QR_PHOTO_LENGTH,              /* length, bound */
    QR_PHOTO_NAME,                /* name, why (one of the QR_NAME_ texts) */
    QR_PHOTO_CREATE,              /* path, what the system said */
    QR_PHOTO_WRITE,               /* path, what the system said */
    QR_SIGNON,                    /* what failed */
    QR_SIGNON_REFUSED,            /* Return */
    QR_SIGNON_CODE,               /* code of the answer */
    QR_SIGNON_NO_KEY,             /* - */
    QR_SIGNON_KEY_CHECK,          /* - */
    QR_FIRST_SIGNON,              /* the sign-on's reason */
    QR_RESIGNON,                  /* what failed */
    QR_RESIGNON_KEY_CHECK,        /* what failed */
    QR_NO_WORK_DATE,              /* sign-ons */
    QR_NO_JOURNAL,                /* sign-ons */
    QR_JOURNAL_LOCK,              /* what the system said */
    QR_JOURNAL_HELD,              /* mutex name, milliseconds */
    QR_OS_ERROR,                  /* the system's error number, its text */
    QR_PEER_CLOSED,               /* - */
    QR_TIMED_OUT,                 /* milliseconds */
    /* What is wrong with Zennor.ini (settings_check.cpp). */
    QR_CONFIG_UNREADABLE,    /* path of Zennor.ini, the error, address, port */
    QR_CONFIG_FROM_WINDIR,   /* - */
    QR_CONFIG_FROM_ETC,      /* - */
    QR_CONFIG_FROM_SYSTEM,   /* - */
    QR_CONFIG_FIRST_PROBLEM, /* the problem */
    QR_CONFIG_NEXT_PROBLEM,  /* the problem */
    QR_CONFIG_UTF8_BOM,      /* - */
    QR_CONFIG_UTF16,         /* - */
    QR_CONFIG_NO_SEND,       /* address, port */
    QR_CONFIG_BAD_PORT,      /* PORT as written, the number read */
    QR_CONFIG_PORT_READ_AS,  /* PORT as written, the number read */
    QR_CONFIG_EMPTY_IP,      /* - */
    QR_SIGNON_KEY_MATERIAL,  /* - : a sign-on answer failed the static-key check */
    /* Where a failure was met, what the log could not take, and why a photo name is refused. */
    QR_AT_SERVICE,           /* address:port of the data service, the reason met there */
    QR_LOG_UNWRITABLE,       /* path of ReqErr.log, what the system said */
    QR_KEY_LOST_LAST,        /* - */
    QR_KEY_CHECK_LAST,       /* - */
    QR_NAME_EMPTY,           /* - */
    QR_NAME_ABSOLUTE,        /* - */
    QR_NAME_COLON,           /* - */
    QR_NAME_CLIMBS,          /* - */
    QR_NAME_TRAILING,        /* - */
    QR_NAME_DEVICE,          /* - */
    QR_NAME_FORBIDDEN,       /* - */
    QR_NAME_DESKTOP_INI,     /* - */
    QR_NAME_CLASS_ID,        /* - */
    QR_NAME_SHELL_EXTENSION, /* - */
    QR_NAME_TEMPORARY,       /* - */
    QR_NAME_FOLDER,          /* - */
    QR_NAME_TOO_LONG,        /* - */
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
