/* Words of the library's failure reasons and log lines, as the GB2312 bytes it writes:
 * tests look for them in Quenda_LastError's text and in ReqErr.log. */
#ifndef CC_TESTS_REASON_WORDS_H
#define CC_TESTS_REASON_WORDS_H

#ifdef __cplusplus
extern "C" {
#endif

extern const char* const kWordConnect;      /* connecting */
extern const char* const kWordTimedOut;     /* the time ran out waiting */
extern const char* const kWordPeerClosed;   /* the peer closed */
extern const char* const kWordHeadSum;      /* the header's checksum */
extern const char* const kWordBodySum;      /* the body's checksum */
extern const char* const kWordDataLen;      /* the header's data length */
extern const char* const kWordSessionKey;   /* the session-key check */
extern const char* const kWordOtherCode;    /* another code than the request's */
extern const char* const kWordPack;         /* the request cannot be packed */
extern const char* const kWordUploadOpen;   /* the photo to upload cannot be opened */
extern const char* const kWordDownload;     /* the photo download */
extern const char* const kWordBlockSum;     /* a block's data checksum */
extern const char* const kWordSignOnFailed; /* the sign-on failed */
extern const char* const kWordRefused;      /* the sign-on was refused */
extern const char* const kWordNoKey;        /* no session key given */
extern const char* const kWordResignOn;     /* the sign-on after "4400" failed */
extern const char* const kWordStartup;      /* the start-up failed */
extern const char* const kWordIniRead;      /* the settings file read */
extern const char* const kWordIniMissing;   /* no settings file: defaults */
extern const char* const kWordCallFailed;   /* a failed call's log line */
extern const char* const kWordNameRefused;  /* a photo name refused */
extern const char* const kWordOverBound;    /* a length over the bound */
extern const char* const kWordDeadline;     /* the call's deadline passed during a step */

#ifdef __cplusplus
}
#endif

#endif
