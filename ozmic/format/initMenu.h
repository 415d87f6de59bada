// The transaction catalogue: per transaction code, the field positions its request and its
// answer carry, in wire order. Bodies hold no field numbers, so both ends of a connection
// must hold exactly this table.
#ifndef OZMIC_INITMENU_H
#define OZMIC_INITMENU_H

#include <stdint.h>

enum {
    MENU_COUNT = 195,
    MENU_LIST_SIZE = 202,  // a list ends at its first 0; the rest is 0
};

struct MENUCON {
    char trcd[5];
    int32_t TranArray[MENU_LIST_SIZE];  // request list
    int32_t RetArray[MENU_LIST_SIZE];   // answer list
};

extern const MENUCON MenuCon[MENU_COUNT];

// The first entry, in stored order, whose code equals the 4 bytes at `code` (compared as
// bytes; no terminator needed). Null when there is none.
const MENUCON* FindMenuCon(const char* code);

// The same scan over another catalogue (the body walkers accept one, for tests).
const MENUCON* FindMenuCon(const char* code, const MENUCON* menu, int count);

#endif
