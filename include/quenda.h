/* Quenda: runs one card system transaction against the data service over TCP.
 *
 * Load it by name ("Quenda.dll"; libQuenda.so.1 on POSIX). Loading binds Ozmic, opens the
 * machine-wide journal counter, derives the static key and reads Zennor.ini from the
 * Windows directory ($WINDIR, else /etc, on POSIX). On Windows the load fails when that
 * start-up fails; on POSIX the load succeeds, Quenda_Init returns -1 and every entry point
 * fails without touching the network until a later Quenda_Init succeeds.
 *
 * Every entry point may be called from several threads and processes at once; each call
 * blocks its thread until it is done.
 */
#ifndef QUENDA_H
#define QUENDA_H

#include "cc_api.h"
#include "str8583.h"

#ifdef QUENDA_BUILD
#define QUENDA_API CC_DLL_EXPORT
#else
#define QUENDA_API CC_DLL_IMPORT
#endif

/* Runs the transaction in *rec (TrCd and the request fields of that code) and leaves the
 * answer in *rec, which changes once, at the end. timeout_seconds (0 means 20) bounds, in
 * each exchange, the three connection attempts together and the wait for the first answer
 * bytes; once the answer flows, each receive gives up after 60 s without data. When an
 * exchange of a signed-on process fails after its request went out (any -2, -3 or -4
 * below, or an answer "4400"), the library signs on again and repeats the request once;
 * never after its own time-out.
 *   0  answered (whatever its Return), photo download done when one came; or the keys
 *      stayed out of step: TrCd "4400", Return "-144", BagType '0'. Only 0 with Return
 *      "0000" deletes an uploaded photo from the upload folder.
 *  -1  no connection, or the request could not be packed or sent (record unchanged); or the
 *      first sign-on of the process failed: Return holds its return text
 *  -2  the photo to upload (PhotoYesNo '1', PhotoFile in the upload folder) could not be
 *      sent; TrCd begins with "4400"; the file stays in the upload folder
 *  -3  the answer was not received whole or failed a check (TrCd begins with "4400"); or
 *      the time-out ran out before the first answer byte (TrCd "4400"; not repeated); or
 *      the sign-on after a failed exchange failed (Return holds its return text)
 *  -4  the photo download failed; the record holds the answer; an earlier file of that name
 *      in the download folder stays as it was, and no part of the new one
 *
 * A result other than 0 does not show that the data service did nothing. With -2, -3 and
 * -4 the request went out whole (with -4 it was answered, so executed), and -1 can end a
 * repetition whose first attempt reached the service. After -3 from the time-out the
 * request is with the service, which may still execute it; the library leaves the choice
 * to send it again (and perhaps run it twice) to the caller, best made after asking the
 * service about it, by its journal number for instance. */
CC_EXTERN_C QUENDA_API int CC_CALL ReqTran(STR8583* rec, int timeout_seconds);

/* ReqTran working on *rec in place, with the time-out in milliseconds (0 or less: 20000). */
CC_EXTERN_C QUENDA_API int CC_CALL ReqTranTime(STR8583* rec, int timeout_ms);

/* Writes the 8 characters of the work date (YYYYMMDD), with no terminator, signing on first
 * when the process holds none. 0; -1 when that sign-on failed (nothing written). */
CC_EXTERN_C QUENDA_API int CC_CALL GetWorkDate(char* out);

/* Hands out the next journal number of the machine (1 to 90000000, then 1 again), signing on
 * first when none is held. 0; -1 when that sign-on failed (*out is 0). */
CC_EXTERN_C QUENDA_API int CC_CALL GetCurJournal(int* out);

/* Encrypts a password (its first six characters) into 16 hex digits and a zero byte in out,
 * which holds at least 17 bytes. The result means nothing. */
CC_EXTERN_C QUENDA_API int CC_CALL Encrypt_Pass(const char* in, char* out);

/* 0 when the library is started (now or earlier); -1 when start-up failed. */
CC_EXTERN_C QUENDA_API int CC_CALL Quenda_Init(void);

/* Always 0; releases nothing. */
CC_EXTERN_C QUENDA_API int CC_CALL Quenda_Free(void);

/* Always 42. */
CC_EXTERN_C QUENDA_API int CC_CALL fnQuenda(void);

/* Always 0; nothing reads or writes it. */
#ifdef __cplusplus
extern "C" QUENDA_API int nQuenda;
#else
extern QUENDA_API int nQuenda;
#endif

#ifdef __cplusplus
/* Kept for applications built against earlier headers; it does nothing. */
class QUENDA_API CQuenda {
public:
    CQuenda();
    CQuenda& operator=(const CQuenda& other);
};
#endif

#endif
