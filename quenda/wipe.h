/* The wipe of a key, a record or a body on every way out of its scope: the exchange and the
 * transaction flow above it both hold them. */
#ifndef QUENDA_WIPE_H
#define QUENDA_WIPE_H

#include "platform/platform.h"

namespace quenda {

// Wipes a key, a record or a body on every way out of the scope that holds it.
template <class T>
class WipeOnExit {
public:
    explicit WipeOnExit(T& object) : object_(object) {}
    ~WipeOnExit() { plat::secure_wipe(&object_, sizeof object_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    T& object_;
};

}  // namespace quenda

#endif
