/* A library with one export, loaded by the platform tests. */
#include "cc_api.h"

CC_EXTERN_C CC_EXPORT int plat_test_answer(void) { return 42; }
