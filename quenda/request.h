/* One transaction: the sign-on it may need first and its exchange, within one deadline. It
 * is sent again by itself once only, after a new sign-on, when the keys were out of step:
 * the service answered "4400", or sealed its answer to a session-key request under a key
 * this process never held (so it could not open the request); in both it did not run it.
 * Once a request may have reached the service, no other failure sends it again. The top of
 * the flow: it uses the sign-on (session.h) and the exchange (exchange.h), and neither uses
 * it. */
#ifndef QUENDA_REQUEST_H
#define QUENDA_REQUEST_H

#include "str8583.h"

namespace quenda {

int ReqTranTime(STR8583* rec, int timeout_ms);
int ReqTran(STR8583* rec, int timeout_seconds);

}  // namespace quenda

#endif
