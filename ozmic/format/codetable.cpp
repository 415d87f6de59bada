/*
 * Renders the transaction-code catalogue as a Markdown table, one row per entry with its request
 * and answer members, by walking the same lists that packing uses.
 */
#include "codetable.h"

#include "bodywalk.h"

namespace ozmic {

std::string list_members(const int32_t* list) {
    std::string out;
    bool no_end = false;
    // Elements without a member are skipped by the walk and so get no name. no_end is not looked
    // at, so a list past the limit just stops there.
    WalkList(list, &no_end, [&](int, int, const FIELDDEF& d) {
        if (!out.empty()) out += ", ";
        out += d.Name;
        return 0;
    });
    return out;
}

std::string code_table_head() { return "| code | request members | answer members |\n|---|---|---|\n"; }

std::string code_table_row(const MENUCON& entry) {
    // trcd is taken as exactly four bytes, with no need of a terminator.
    return "| " + std::string(entry.trcd, 4) + " | " + list_members(entry.TranArray) + " | " +
           list_members(entry.RetArray) + " |\n";
}

std::string code_table_document() {
    std::string out =
        "# Transaction codes and the members they carry\n"
        "\n"
        "Made from the catalogue of the Ozmic library this package carries, so it is what these\n"
        "libraries pack. For each code, the members of `STR8583` its request sends and its answer\n"
        "brings, in the order they travel.\n"
        "A member a request does not list is not sent, whatever the record holds. `reqtran --members\n"
        "CODE` prints one row.\n"
        "\n";
    out += code_table_head();
    for (const MENUCON& entry : MenuCon) out += code_table_row(entry);
    return out;
}

}  // namespace ozmic
