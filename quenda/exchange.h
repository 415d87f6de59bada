/* One exchange with the data service: one connection, one request (with its photo), one
 * answer (with its photo), within the caller's deadline. Nothing is repeated here: the
 * sign-on (session.h) and the transaction flow (request.h) above decide that. */
#ifndef QUENDA_EXCHANGE_H
#define QUENDA_EXCHANGE_H

#include "key_text.h"
#include "photo.h"
#include "platform/platform.h"
#include "quenda.h"
#include "str8583.h"
#include "transport.h"
#include "wire/codes.h"

namespace quenda {

/* Results of one exchange, and of ReqTran and ReqTranTime (include/quenda.h says what each
 * leaves in the record). */
/* Answered (whatever its Return), or keys out of step (kCodeKeyLost in TrCd) where no repeat
 * follows. */
constexpr int kTranOk = QUENDA_TRAN_OK;
/* No connection, or the request could not be packed or sent whole; or the first sign-on
 * got no connection or was refused. */
constexpr int kTranNotSent = QUENDA_TRAN_NOT_SENT;
/* The photo to upload could not be sent. */
constexpr int kTranUploadFailed = QUENDA_TRAN_UPLOAD_FAILED;
/* The answer was not received whole or failed a check (the key check of an answer to a
 * static-key request included), or was for another code; or the sign-on after keys out of
 * step failed; or the first sign-on's answer could not be taken (nothing sent). */
constexpr int kTranAnswerFailed = QUENDA_TRAN_ANSWER_FAILED;
/* Answered, but the photo download failed. */
constexpr int kTranDownloadFailed = QUENDA_TRAN_DOWNLOAD_FAILED;

/* Return after an answer under KeyType '1' failed the key check (with BagType '0' and TrCd
 * kCodeKeyLost): the keys are out of step. */
inline constexpr wire::Code kReturnKeyCheckFailed = "-144";

/* True for the codes that always go under the static key (wire::kStaticKeyCodes). */
bool UsesStaticKey(const STR8583& rec);
/* True when the first four characters of TrCd read kCodeKeyLost. */
bool IsKeyLost(const STR8583& rec);
/* How a failed exchange marks the record ("TrCd begins with 4400"): kCodeKeyLost's four
 * characters over TrCd's first four, its fifth byte left as it was. */
void MarkKeyLost(STR8583* rec);

/* A request on its way, as its answer is checked against it: its code, taken from the record
 * once, as it goes out; its header (whose KeyType says which key sealed it); and the session
 * key as it stood when it was packed. */
struct SentRequest {
    explicit SentRequest(const STR8583& rec) { plat::copy_member(code, rec.TrCd, wire::kCodeWidth); }

    char code[wire::kCodeSize];
    BAGHEAD head{};
    KeyText session_key;
};

/* Packs rec under the key its code selects and sends the request frame; request.head
 * receives the header (KeyType tells which key) and request.session_key the session key as
 * it stood when the request was packed: the answer is checked against that key. 0; -1 when
 * it cannot be packed; -2 when it was not sent whole. */
int SendRequest(Channel& ch, const STR8583* rec, SentRequest& request);

/* What became of an answer. */
enum class AnswerCheck {
    taken,             // checked and unpacked into rec (also the service's kCodeKeyLost)
    broken,            // not received whole, a checksum, the static-key check or unpacking failed
    key_check_failed,  // under KeyType '1', but under no session key this process held
    other_code,        // for another transaction code: not this request's answer
};

/* Receives the answer frame into head, checks its key and code against the request's and
 * unpacks it into rec. An answer under KeyType '1' is checked under that key,
 * then under the process's session key as it is now (another thread may have signed on
 * meanwhile, and the service seals under the terminal's latest key), and opened under the
 * one that holds. An answer to a session-key request is taken under the static key only
 * when it says kCodeKeyLost. rec changes only when the answer is taken, and after a failed
 * key check: BagType '0', TrCd kCodeKeyLost, Return kReturnKeyCheckFailed. */
AnswerCheck ReceiveAnswer(Channel& ch, STR8583* rec, BAGHEAD* head, const SentRequest& request);

/* How an exchange ended, beyond its result. */
struct ExchangeEnd {
    /* The answer failed its key check; the record carries the marks. */
    bool key_check_failed = false;
    /* Keys out of step, so the service did not run the request: it answered kCodeKeyLost,
     * or the request went under the session key and the answer under KeyType '1' holds
     * under no key this process had (a service holds only the key of the terminal's latest
     * sign-on and cannot open a request under one that another sign-on replaced). The
     * result is kTranOk with TrCd kCodeKeyLost. */
    bool keys_out_of_step = false;
};

/* One connection, one request (with its photo, when upload is given), one answer (with its
 * photo), all within the deadline, which photo data extends as it moves; once an upload is
 * done, the answer is awaited at most the caller's time-out from then. An uploaded photo is deleted only
 * once the whole exchange succeeded with Return kReturnOk, and only while it is still the
 * file that was sent. Once the request went out, every failure closes the connection and
 * marks TrCd (MarkKeyLost), but for an answer that failed its key check (which carries its
 * own marks) and a failed download (the record holds the answer). A failed key check is
 * keys out of step for a session-key request, and kTranAnswerFailed (the service could open
 * the request) for a static-key one. Nothing is repeated here. One of the kTran results;
 * *end says more. */
int RunExchange(STR8583* rec, Deadline& deadline, PhotoToSend* upload, ExchangeEnd* end);

}  // namespace quenda

#endif
