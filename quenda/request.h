/* One transaction: pack, send, receive, check, unpack; sign on and repeat once when the
 * keys drifted apart or an exchange failed after its request went out. */
#ifndef QUENDA_REQUEST_H
#define QUENDA_REQUEST_H

#include "str8583.h"
#include "transport.h"

namespace quenda {

/* The wait for the first answer bytes when the caller gives no time-out, and the sign-on's. */
constexpr unsigned kDefaultTimeoutMs = 20000;

/* True for the codes that always go under the static key (3700, 4100, 4200, 4400). */
bool UsesStaticKey(const STR8583& rec);
/* True when the first four characters of TrCd read "4400". */
bool IsKeyLost(const STR8583& rec);

/* Packs rec under the key its code selects and sends the request frame. session_key
 * receives the session key as it stood when the request was packed: the answer is checked
 * against that key. 0; -1 when it cannot be packed; -2 when it was not sent whole. */
int SendRequest(Channel& ch, STR8583* rec, BAGHEAD* head, char (&session_key)[17]);

/* Receives the answer frame, checks its key (session_key: the one the request went out
 * with) and unpacks it into rec. 0 (also when the answer failed the session-key check: rec
 * then reads BagType '0', TrCd "4400", Return "-144"); -1 on any receive, check or unpack
 * failure. */
int ReceiveAnswer(Channel& ch, STR8583* rec, BAGHEAD* head, const char (&session_key)[17]);

/* One connection, one request (with its photo), one answer (with its photo). timeout_ms
 * bounds the wait for the first answer bytes. 0, -1, -2, -3 or -4 as ReqTran documents. */
int RunExchange(STR8583* rec, unsigned timeout_ms);

int ReqTranTime(STR8583* rec, int timeout_ms);
int ReqTran(STR8583* rec, int timeout_seconds);

}  // namespace quenda

#endif
