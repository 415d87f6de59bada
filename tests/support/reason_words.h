/* Words of the library's failure reasons and log lines, as the GB2312 bytes it writes:
 * tests look for them in Quenda_LastError's text and in ReqErr.log. */
#ifndef CC_TESTS_REASON_WORDS_H
#define CC_TESTS_REASON_WORDS_H

#ifdef __cplusplus
extern "C" {
#endif

extern const char* const kWordConnect;          /* connecting */
extern const char* const kWordTimedOut;         /* the time ran out waiting */
extern const char* const kWordPeerClosed;       /* the peer closed */
extern const char* const kWordHeadSum;          /* the header's checksum */
extern const char* const kWordBodySum;          /* the body's checksum */
extern const char* const kWordDataLen;          /* the header's data length */
extern const char* const kWordSessionKey;       /* the session-key check */
extern const char* const kWordOtherCode;        /* another code than the request's */
extern const char* const kWordPack;             /* the request cannot be packed */
extern const char* const kWordUploadOpen;       /* the photo to upload cannot be opened */
extern const char* const kWordDownload;         /* the photo download */
extern const char* const kWordBlockSum;         /* a block's data checksum */
extern const char* const kWordSignOnFailed;     /* the sign-on failed */
extern const char* const kWordRefused;          /* the sign-on was refused */
extern const char* const kWordNoKey;            /* no session key given */
extern const char* const kWordResignOn;         /* the sign-on after "4400" failed */
extern const char* const kWordStartup;          /* the start-up failed */
extern const char* const kWordIniRead;          /* the settings file read */
extern const char* const kWordIniMissing;       /* no settings file: defaults */
extern const char* const kWordCallFailed;       /* a failed call's log line */
extern const char* const kWordNameRefused;      /* a photo name refused */
extern const char* const kWordOverBound;        /* a length over the bound */
extern const char* const kWordDeadline;         /* the call's deadline passed during a step */
extern const char* const kWordSend;             /* sending the request failed */
extern const char* const kWordStaticKey;        /* the static-key check */
extern const char* const kWordStaticForSession; /* a static-key answer to a session-key request */
extern const char* const kWordUnpack;           /* the answer cannot be unpacked */
extern const char* const kWordUnpackResult;     /* what UnRetPackProc returned (its number follows) */
extern const char* const kWordUploadBlock;      /* an upload block not sent */
extern const char* const kWordUploadRewind;     /* the upload cannot be rewound */
extern const char* const kWordUploadRead;       /* an upload block cannot be read */
extern const char* const kWordShorter;          /* the upload is shorter than announced */
extern const char* const kWordBlockBefore;      /* "block N": before the number */
extern const char* const kWordBlockAfter;       /* "block N": after the number */
extern const char* const kWordCannotCreate;     /* a file cannot be created */
extern const char* const kWordSignOnKeyCheck;   /* a sign-on answer failed its key check */
extern const char* const kWordNothingSent;      /* nothing of the transaction was sent */
extern const char* const kWordAskFirst;         /* the advice to ask the service before resending */
extern const char* const kWordDotted;           /* the address must be a dotted IPv4 address */
extern const char* const kWordLoadRefused;      /* the library refused to load (Windows start-up line) */
extern const char* const kWordOsError;          /* the system's error (its number follows) */
extern const char* const kWordKeyMaterial;      /* the terminal's key material differs from the service's */
extern const char* const kWordAnotherProgram;   /* another program may answer at that address */
extern const char* const kWordLogUnwritable;    /* ReqErr.log cannot be written */
extern const char* const kWordKeyLostLast;      /* the last attempt was answered "4400": not run */
extern const char* const kWordKeyCheckLast;     /* the last attempt's answer came under a key never held: not run */

#ifdef __cplusplus
}
#endif

#endif
