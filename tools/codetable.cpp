// codetable: the catalogue's reference table (docs/codes.md) on standard output, or in FILE.
#include <cstdio>
#include <cstring>
#include <string>

#include "codetable.h"

int main(int argc, char** argv) {
    // A FILE name cannot begin with a dash: it is taken for an option and gets the usage text.
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '-'))) {
        std::fputs(
            "usage: codetable [FILE]\n"
            "Writes the reference of every transaction code, the members its request and its\n"
            "answer carry in list order, to FILE or standard output.\n",
            argc == 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    // Built before the file is opened, since "wb" empties an existing file at once.
    const std::string text = ozmic::code_table_document();
    std::FILE* out = argc == 2 ? std::fopen(argv[1], "wb") : stdout;
    if (out == nullptr) {
        std::fprintf(stderr, "codetable: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Buffered bytes may be written only at fclose, so a full disk can show up here after fwrite
    // reported success.
    if (argc == 2 && std::fclose(out) != 0) return 1;
    return ok ? 0 : 1;
}
