// Helpers shared by the platform test files.
#ifndef CC_TESTS_PLATFORM_SUPPORT_H
#define CC_TESTS_PLATFORM_SUPPORT_H

#include <filesystem>
#include <string>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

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

// Makes `link` a symbolic link to the file `target` (which need not exist). False when the
// system will not: Windows without the right, or Wine (8.0 answers success and makes an
// empty file, which is removed again).
inline bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
    const DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkA(link.string().c_str(), target.string().c_str(), kUnprivileged)) return false;
    const DWORD attr = GetFileAttributesA(link.string().c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    DeleteFileA(link.string().c_str());
    return false;
#else
    return ::symlink(target.c_str(), link.c_str()) == 0;
#endif
}

}  // namespace plat_test

#endif
