// Binds the reader library as Tolvix does, from wherever it is started. Exit code: 11 the
// reader library is not there; 0 it is.
#include "readcard.h"

extern "C" int __lsan_is_turned_off() { return 1; }

int main() { return tolvix::ReaderLibraryLoaded() ? 0 : 11; }
