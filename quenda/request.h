/* One transaction: pack, send, receive, check, unpack; sign on and repeat once when the
 * keys drifted apart or an exchange failed after its request went out, unless the caller's
 * own time-out ended the wait for the answer. */
#ifndef QUENDA_REQUEST_H
#define QUENDA_REQUEST_H

#include "str8583.h"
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

/* Receives the answer frame, checks its key and unpacks it into rec. request_key_type is
 * the KeyType the request went out with, session_key the key it was packed under. An
 * answer to a session-key request is taken under the static key only when it says
 * kCodeKeyLost. 0 (also when the answer failed the session-key check: rec then reads
 * BagType '0', TrCd kCodeKeyLost, Return kReturnKeyCheckFailed); -1 on any receive, check
 * or unpack failure (rec unchanged). */
int ReceiveAnswer(Channel& ch, STR8583* rec, BAGHEAD* head, const char (&session_key)[17],
                  char request_key_type);

/* How an exchange ended, beyond its result. */
struct ExchangeEnd {
    /* The caller's time-out ran out before the first answer byte: the request is with the
     * data service, which may execute it; it is not sent again. */
    bool timed_out = false;
};

/* One connection, one request (with its photo), one answer (with its photo). timeout_ms
 * bounds the connection attempts together and the wait for the first answer bytes. An
 * uploaded photo is deleted only once the whole exchange succeeded with Return kReturnOk.
 * One of the kTran results (protocol.h); *end (when given) says more. */
int RunExchange(STR8583* rec, unsigned timeout_ms, ExchangeEnd* end = nullptr);

int ReqTranTime(STR8583* rec, int timeout_ms);
int ReqTran(STR8583* rec, int timeout_seconds);

}  // namespace quenda

#endif
