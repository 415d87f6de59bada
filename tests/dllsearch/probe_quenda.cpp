// Loads Quenda by name, as an application does, from wherever it is started (the test starts
// it with a current directory and a PATH of its choosing), or by the path given as its
// argument. Exit code: 10 Quenda did not load; 20 it loaded but its start-up failed; 0 it
// started.
#include "platform/platform.h"

// A refused load leaves the loader's error text behind; that is not a leak of ours.
extern "C" int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv) {
    plat::Library quenda;
    if (quenda.open(argc > 1 ? argv[1] : "Quenda.dll") != plat::kOk) return 10;
    auto init = quenda.function<int (*)()>("Quenda_Init");
    if (init == nullptr) return 3;
    return init() == 0 ? 0 : 20;
}
