// Attach and detach work of the current build: the outside cipher library 3DES is bound when
// the library is attached and released when it is detached.
#ifndef OZMIC_CURRENT_LIFECYCLE_H
#define OZMIC_CURRENT_LIFECYCLE_H

#include "enpass.h"

// Binds 3DES and resolves _DES and _DES3 by name (either may be missing).
// 0: bound; -1: 3DES cannot be loaded, and neither can this library.
int InitPosGlobalVar();
// Releases 3DES. Always 0.
int ClosePosGlobalVar();

// Entry points resolved at attach and only read afterwards (null when 3DES lacks them).
// _DES3 is bound because the library always has, and is never called.
extern ozmic::DesEntry g_DES;
extern ozmic::DesEntry g_DES3;

#endif
