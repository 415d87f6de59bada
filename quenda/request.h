/* One transaction: pack, send, receive, check, unpack, within one deadline. It is sent
 * again by itself once only, after a new sign-on, when the service answered that the keys
 * were out of step (its word that it did not run it); once a request may have reached the
 * service, no other failure sends it again. */
#ifndef QUENDA_REQUEST_H
#define QUENDA_REQUEST_H

#include "str8583.h"
#include "photo.h"
#include "transport.h"

namespace quenda {

/* True for the codes that always go under the static key (kStaticKeyCodes). */
bool UsesStaticKey(const STR8583& rec);
/* True when the first four characters of TrCd read kCodeKeyLost. */
bool IsKeyLost(const STR8583& rec);

/* Packs rec under the key its code selects and sends the request frame; head->KeyType
 * tells which key. session_key receives the session key as it stood when the request was
 * packed: the answer is checked against that key. 0; -1 when it cannot be packed; -2 when
 * it was not sent whole. */
int SendRequest(Channel& ch, STR8583* rec, BAGHEAD* head, char (&session_key)[17]);

/* What became of an answer. */
enum class AnswerCheck {
    taken,             // checked and unpacked into rec (also the service's kCodeKeyLost)
    broken,            // not received whole, a checksum, the static-key check or unpacking failed
    key_check_failed,  // under KeyType '1', but not under the key the request went out with
    other_code,        // for another transaction code: not this request's answer
};

/* Receives the answer frame, checks its key and code and unpacks it into rec.
 * request_key_type and request_code are the request's, session_key the key it was packed
 * under. An answer to a session-key request is taken under the static key only when it
 * says kCodeKeyLost. rec changes only when the answer is taken, and after a failed key
 * check: BagType '0', TrCd kCodeKeyLost, Return kReturnKeyCheckFailed. */
AnswerCheck ReceiveAnswer(Channel& ch, STR8583* rec, BAGHEAD* head, const char (&session_key)[17],
                          char request_key_type, const char* request_code);

/* How an exchange ended, beyond its result. */
struct ExchangeEnd {
    /* The answer failed its key check: the service may have run the request. */
    bool key_check_failed = false;
    /* The service answered kCodeKeyLost: its word that it did not run the request. */
    bool answered_key_lost = false;
};

/* One connection, one request (with its photo, when upload is given), one answer (with its
 * photo), all within the deadline, which a photo extends. An uploaded photo is deleted only
 * once the whole exchange succeeded with Return kReturnOk, and only while it is still the
 * file that was sent. Nothing is repeated here. One of the kTran results (protocol.h);
 * *end says more. */
int RunExchange(STR8583* rec, Deadline& deadline, PhotoToSend* upload, ExchangeEnd* end);

int ReqTranTime(STR8583* rec, int timeout_ms);
int ReqTran(STR8583* rec, int timeout_seconds);

}  // namespace quenda

#endif
