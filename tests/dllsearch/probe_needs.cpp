// Loads a library of ours that imports from the reader library, from wherever it is started.
// Exit code: 12 it did not load (its dependency was not found); 0 it loaded.
#include "platform/platform.h"

extern "C" int __lsan_is_turned_off() { return 1; }

int main() {
    plat::Library lib;
    return lib.open("dll_search_needs_reader.dll") == plat::kOk ? 0 : 12;
}
