// The catalogue as a reference: which members the request and the answer of each
// transaction code carry, in list order. docs/codes.md is this text, and reqtran
// --members CODE prints one row of it.
#ifndef OZMIC_CODETABLE_H
#define OZMIC_CODETABLE_H

#include <cstdint>
#include <string>

#include "initMenu.h"

namespace ozmic {

// The members of one list, in list order: "BagType, TrCd, Return".
std::string list_members(const int32_t* list);

// The table's head: its header line and the line under it.
std::string code_table_head();

// The row of one code: "| 1010 | BagType, TrCd, ... | BagType, TrCd, Return, ... |".
std::string code_table_row(const MENUCON& entry);

// The whole reference, as docs/codes.md holds it: a title, a few words, the head and one
// row per code in catalogue order.
std::string code_table_document();

}  // namespace ozmic

#endif
