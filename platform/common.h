/* For the shared code of the platform layer (platform/common*.cpp) only: the backends make
 * system calls and nothing else, so they neither fail on purpose nor count handles. */
#ifndef CC_PLATFORM_COMMON_H
#define CC_PLATFORM_COMMON_H

#include "internal.h"

/* Numbered fault points (platform/faults.h), only in the test build of the layer:
 *     if (CC_FAULT(socket_send)) return set_net_error(kClosed);
 * fails the call as the system would; CC_HANDLE(file, +1) counts a handle handed out or
 * closed. In the shipping build both are nothing. */
#ifdef CC_FAULT_POINTS
#include "platform/faults.h"
#define CC_FAULT(call) (::plat::faults::should_fail(::plat::faults::Call::call))
#define CC_HANDLE(kind, delta) ::plat::faults::count_handle(::plat::faults::Handle::kind, (delta))
#else
#define CC_FAULT(call) false
#define CC_HANDLE(kind, delta) ((void)0)
#endif

#endif
