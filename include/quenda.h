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

/* The results of ReqTran and ReqTranTime by name; what each means is said below. */
enum {
    QUENDA_TRAN_OK = 0,              /* answered */
    QUENDA_TRAN_NOT_SENT = -1,       /* not sent */
    QUENDA_TRAN_UPLOAD_FAILED = -2,  /* the photo upload failed */
    QUENDA_TRAN_ANSWER_FAILED = -3,  /* no answer could be taken: outcome unknown */
    QUENDA_TRAN_DOWNLOAD_FAILED = -4 /* answered, but the photo download failed */
};

/* Runs the transaction in *rec (TrCd and the request fields of that code) and leaves the
 * answer in *rec, which changes once, at the end.
 *
 * Time: timeout_seconds (0 means 20) bounds the whole call: the sign-on it may make (and
 * its wait for the journal mutex, to store the journal base), the connection attempts,
 * sending the request and receiving the whole answer, however slowly the peer sends it (no
 * single receive waits longer than 60 s either). A photo moved with the call extends that
 * bound by one second for each 8192 bytes of it that actually went out or came in (the
 * slowest rate that still gets a photo through), never by what a length announces: a peer
 * that stops taking or sending a photo ends the call at the bound reached so far. Once an
 * upload is done, the answer is awaited at most timeout_seconds from then, however long
 * the upload took. A download announced longer than 16 MiB fails (-4).
 *
 * Repeats: the library sends a request a second time by itself only when the keys were out
 * of step, so that the data service did not run it: the service answered TrCd "4400", or
 * the request went under the session key and the answer came under KeyType '1' with a key
 * this process never held. The service holds only the key of the terminal's latest
 * sign-on: once another process (or thread) of the terminal signed on after the request was
 * packed, the service cannot open the request and says "4400" under the new key. The
 * library then signs on and sends the request once more, from the record as the caller
 * passed it. The first transaction of a process is never repeated. No other failure leads
 * to a repeat. Neither answer is authenticated: anyone who can put bytes on the link can
 * forge one and make a request run a second time. Give every request that moves money a
 * fresh journal number (GetCurJournal, in NewFromJournal) so that the service can refuse
 * one it already ran, and keep the link on a trusted network or in a tunnel.
 *
 * Results, whether the service may have run the request ("ran?"), and what to do:
 *   0  answered (whatever its Return), photo download done when one came. Ran: as Return
 *      says. TrCd "4400" means the keys were out of step, so the service did not run it:
 *      it answered "4400" (Return as it said), or its answer came under a session key this
 *      process never held (BagType '0', Return "-144"); either again after the new
 *      sign-on, or once for the first transaction of the process, which is never repeated.
 *      Quenda_LastError says so, and ReqErr.log has its line. Send it again (later, if it
 *      persists), from a copy of the request kept before the call: *rec holds that answer
 *      or those marks now, not the request. Only 0 with Return "0000" deletes an uploaded
 *      photo, and only while the file in the upload folder is still the one that was sent.
 *  -1  not sent; ran: no. No connection within the time, or the request could not be
 *      packed or could not be sent whole (the record is unchanged); or the process's first
 *      sign-on, which the call makes before its request, got no connection, or was
 *      answered but refused, answered "4400", or answered "0000" without a whole session
 *      key, or answered "0000" but its journal base could not be stored within the time
 *      (another process held the journal mutex: the sign-on is not taken over): Return
 *      then holds that answer's Return ("-145" for the missing key; empty when no answer
 *      came). Send it again when the service is back.
 *  -2  the photo to upload (PhotoYesNo '1', PhotoFile in the upload folder) could not be
 *      opened as a plain file, or its name was refused (the reason says by which rule):
 *      nothing was sent (ran: no); or a block of it could not be
 *      sent after the request went out (ran: unknown). TrCd begins with "4400"; the photo
 *      stays in the upload folder.
 *  -3  outcome unknown: the request went out, but no answer could be taken, and TrCd
 *      begins with "4400". The answer was not received whole within the time, failed a
 *      checksum or a check, or was for another transaction code; or, for a request under
 *      the static key ("4100", "4200", "4400"), which the service can always open, it came
 *      under KeyType '1' and failed the key check (BagType '0', Return "-144"); or, after
 *      the keys were out of step, the sign-on failed (Return holds its return text; the
 *      request was not run). Ran: unknown (no, in that last case). Ask the service before
 *      sending it again, by journal number for instance: sending it again may run it twice.
 *      -3 also comes from the process's first sign-on, which the call makes before its
 *      request, when that sign-on's answer did not come whole within the time, failed a
 *      checksum or its key check, or could not be taken: then nothing of the transaction
 *      was sent (ran: no). TrCd then does not begin with "4400" (it is still the request's
 *      code), and Return is "-144" (an answer marked with the session key that failed
 *      the key check) or empty. Send it again when the service answers.
 *  -4  answered, so run as Return says, but the photo download failed: the record holds
 *      the answer as the service sent it; an earlier file of that name in the download
 *      folder stays as it was, and no part of the new one. Do not send the transaction
 *      again to fetch the photo unless running it twice is harmless. */
CC_EXTERN_C QUENDA_API int CC_CALL ReqTran(STR8583* rec, int timeout_seconds);

/* ReqTran working on *rec in place, with the time-out in milliseconds (0 or less: 20000). */
CC_EXTERN_C QUENDA_API int CC_CALL ReqTranTime(STR8583* rec, int timeout_ms);

/* Writes the 8 characters of the work date (YYYYMMDD), with no terminator, signing on first
 * when the process holds none. The whole call takes at most 20 s, however many sign-ons
 * (at most three) it makes. 0; -1 when a sign-on failed, or three gave no date, or the
 * 20 s ran out (nothing written). */
CC_EXTERN_C QUENDA_API int CC_CALL GetWorkDate(char* out);

/* Hands out the next journal number of the machine (1 to 90000000, then 1 again), signing on
 * first when none is held. The whole call takes at most 20 s: its waits for the journal
 * mutex, which another process may hold, and its sign-ons (at most three) together. 0; -1
 * when a sign-on failed, the journal mutex was not free within the time (another process
 * holds it; the reason names it), or the 20 s ran out (*out is 0, nothing handed out). */
CC_EXTERN_C QUENDA_API int CC_CALL GetCurJournal(int* out);

/* Encrypts a password (its first six characters) into 16 hex digits and a zero byte in out,
 * which holds at least 17 bytes. The result means nothing. */
CC_EXTERN_C QUENDA_API int CC_CALL Encrypt_Pass(const char* in, char* out);

/* 0 when the library is started (now or earlier); -1 when start-up failed
 * (Quenda_LastError says which library, export or named object, and what the system said). */
CC_EXTERN_C QUENDA_API int CC_CALL Quenda_Init(void);

/* Why the calling thread's last call of the library failed (Quenda_Init, ReqTran,
 * ReqTranTime, GetWorkDate, GetCurJournal, Encrypt_Pass): the step and what it met (address
 * and port, path, transaction code, Return received, byte counts, the system's error number
 * and text) and which Zennor.ini was in force, in the language and encoding of ReqErr.log
 * (GB2312). Copied into text, zero-terminated and cut to size - 1 bytes (nothing is copied
 * when text is null or size is 0 or less). Bytes below 0x20 and 0x7F are written \xHH.
 * Returns the reason's whole length: 0, and an empty text, after a call that succeeded,
 * with two exceptions: a ReqTran answered "4400" to its last attempt (result 0, not run)
 * has a reason, and once per process a call that could not write ReqErr.log (a link,
 * folder or another user's file under that name, a read-only file or folder) says so, with
 * the log's path, whatever its result. A result of size or more means it was cut.
 * Each thread has its own reason. On Windows a start-up that fails makes the load fail, so
 * there is nobody to ask: its reason is then appended to ReqErr.log in the current folder as
 * one failure line (the time, "Quenda.dll refused to load" in GB2312 and the reason) and
 * passed to OutputDebugStringA. */
CC_EXTERN_C QUENDA_API int CC_CALL Quenda_LastError(char* text, int size);

/* What a site engineer's check of the terminal (reqtran --check) needs to know of this
 * library, as facts, one "name=value" line each (a byte below 0x20 or 0x7F in a value is
 * written \xHH); no key, password or other secret. Starts the library when it is not started
 * (as Quenda_Init) and leaves the thread's reason as it was. Lines, in this order:
 *   version        the version and source revision
 *   keys           "demo" (built with a default key setting in effect) or "site"
 *   keys.defaults  the names of the settings at their default, blank-separated
 *   fingerprints   "NAME=XXXXXX ... all=XXXXXX": each key setting's fingerprint and that of
 *                  all together, as the release command prints them for a keys file
 *   started        1, or 0 with startup.reason (GB2312, as Quenda_LastError)
 *   ini.path ini.origin ini.found [ini.error] ini.encoding ini.problems
 *                  the Zennor.ini read or looked for; why there ("system": the Windows folder;
 *                  "windir": $WINDIR; "etc": /etc, $WINDIR being unset); whether found, and
 *                  the platform's error name when not; "ansi", "utf8-bom", "utf16le" or
 *                  "utf16be"; what is wrong, blank-separated: unreadable, utf8-bom, utf16,
 *                  no-send, bad-port, port-not-plain, empty-ip
 *   ini.SECTION.KEY and ini.SECTION.KEY.given, for SEND.IP, SEND.PORT, COMPINFO.IP,
 *                  COMPINFO.COMPID, DIR.SERVICEPATH: the value in force, and 1 when the file
 *                  gives it (0: its default); ini.SEND.PORT.text: PORT as written
 *   upload download  the photo folders, as the system names them
 *   log            where ReqErr.log goes (relative to the current folder)
 *   clock          "record" (sign-ons only record the time) or "set"
 *   signon.return signon.date signon.clock signon.clock.result
 *                  after this thread's last sign-on was answered: its Return, work date, the
 *                  clock time it asked for and what setting it gave ("ok" or why not)
 * Copied into text, zero-terminated and cut to size - 1 bytes (nothing when text is null or
 * size is 0 or less); returns the whole text's length. */
CC_EXTERN_C QUENDA_API int CC_CALL Quenda_Diagnose(char* text, int size);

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
