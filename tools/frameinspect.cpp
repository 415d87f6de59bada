// frameinspect: shows a captured frame and its photo blocks, checks and fields (see --help).
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cc_version.h"
#include "tools/frame_inspector.h"

int main(int argc, char** argv) {
    if (cc_version_requested(argc, argv, "frameinspect")) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = inspect::run(
        args,
        [](std::string* text, std::size_t most) {
            text->clear();
            char buf[65536];
            while (text->size() < most) {
                std::cin.read(buf, static_cast<std::streamsize>(std::min(sizeof buf, most - text->size())));
                if (std::cin.gcount() <= 0) break;
                text->append(buf, static_cast<std::size_t>(std::cin.gcount()));
            }
            return !std::cin.bad();
        },
        &out, &err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
