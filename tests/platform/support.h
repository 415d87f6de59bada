// Helpers shared by the platform test files.
#ifndef CC_TESTS_PLATFORM_SUPPORT_H
#define CC_TESTS_PLATFORM_SUPPORT_H

#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace plat_test {

// A name unique to this test process, for named objects, keys and folders.
inline std::string unique(const char* what) {
    return std::string("cc_plat_") + what + "_" + std::to_string(plat::current_process_id());
}

// A fresh, empty folder of this process under the temporary folder; removed by the test.
inline std::filesystem::path temp_folder(const char* what) {
    std::filesystem::path p = std::filesystem::temp_directory_path() / unique(what);
    std::error_code ec;
    std::filesystem::remove_all(p, ec);  // a leftover of an earlier run with this id
    std::filesystem::create_directories(p, ec);
    return p;
}

// Starts this test program again with CC_PLATFORM_CHILD=role; the child does the role's
// work in a static initialiser and exits before any test runs.
inline int spawn_child(plat::Process* child, const std::string& role) {
    char exe[4096];
    if (plat::executable_path(exe, sizeof exe) < 0) return plat::kIo;
    plat::set_env("CC_PLATFORM_CHILD", role.c_str());
    const char* argv[] = {exe, nullptr};
    int err = child->spawn(argv);
    plat::set_env("CC_PLATFORM_CHILD", nullptr);
    return err;
}

}  // namespace plat_test

#endif
