/* A library of ours that imports from another one (the reader library), as Ozmic's callers'
 * libraries do: the tests load it from its folder, with or without its dependency beside it,
 * to see where the system looks for the dependency. */
#include "rf_carddll.h"

#if defined(_WIN32)
#define NEEDS_API __declspec(dllexport)
#else
#define NEEDS_API __attribute__((visibility("default")))
#endif

NEEDS_API int NeedsReaderBeep(int port) { return Reader_beep(port, 1); }
