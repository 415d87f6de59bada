/* The session key and whether this process signed on. The sign-on owns them (session.h;
 * they are defined in session.cpp, where a sign-on sets them); they are declared apart so
 * that the exchange below the sign-on (exchange.h) reads the key without depending on it. */
#ifndef QUENDA_SESSION_KEY_H
#define QUENDA_SESSION_KEY_H

#include "key_text.h"

namespace quenda {

/* The session key: copies are taken and replaced under the process's key lock, held only
 * while a key is copied. It is the static key until a sign-on brings one. */
KeyText SessionKey();
void SetSessionKey(const KeyText& key);
/* Its first KeyText::kLength characters, up to a terminator. */
void SetSessionKey(const char* key);
/* True once a sign-on gave this process a session key other than the static key. */
bool SignedOn();

}  // namespace quenda

#endif
