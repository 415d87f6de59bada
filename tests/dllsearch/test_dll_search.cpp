// No library of ours comes from the current directory or from PATH, nor does a library that
// one of ours imports. Each case starts a program from a folder that lacks one library, with
// a planted library of that name in its current directory and in a folder on its PATH; the
// planted one notes in a file when anything loads it. One table, run natively and under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

fs::path BinDir() {
    char exe[2048];
    EXPECT_GT(plat::executable_path(exe, sizeof exe), 0);
    return fs::path(exe).parent_path();
}

// The file of a library of the build (Windows name in, this system's file name out).
std::string LibraryFile(const char* windows_name) {
    char out[256];
    EXPECT_GT(plat::library_file_name(windows_name, out, sizeof out), 0) << windows_name;
    return out;
}

std::string ProgramFile(const char* name) {
#if defined(_WIN32)
    return std::string(name) + ".exe";
#else
    return name;
#endif
}

class Scratch {
public:
    Scratch() {
        path_ = fs::temp_directory_path() / ("dll-search-" + std::to_string(plat::current_process_id()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

// Runs `program` with the current directory `cwd` and `path_first` ahead of PATH (a child
// inherits both); its exit code.
int RunFrom(const fs::path& program, const fs::path& cwd, const fs::path& path_first) {
#if defined(_WIN32)
    const char sep = ';';
#else
    const char sep = ':';
#endif
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    const std::string path = path_first.string() + sep + saved;
    const fs::path here = fs::current_path();
    EXPECT_EQ(plat::set_env("PATH", path.c_str()), plat::kOk);
    fs::current_path(cwd);
    const std::string p = program.string();
    const char* argv[] = {p.c_str(), nullptr};
    plat::Process child;
    int code = -100;
    if (child.spawn(argv) != plat::kOk) {
        code = -101;
    } else if (child.wait(120000, &code) != plat::kOk) {
        code = -102;
    }
    fs::current_path(here);
    plat::set_env("PATH", old ? saved.c_str() : nullptr);
    return code;
}

struct Case {
    const char* what;
    const char* probe;
    std::vector<const char*> beside;  // libraries of the build copied beside the probe
    const char* planted;              // the name the planted library takes
    bool planted_beside;              // also beside the probe: the control that it marks
    int exit_code;
};

#if defined(_WIN32)
// A DLL that cannot load makes the one that loads it refuse to load.
constexpr int kQuendaMissingOzmic = 10;
constexpr int kOzmicMissing3DES = 10;
constexpr int kReaderMissing = 11;
#else
// A POSIX library cannot refuse its own load: Quenda loads and its start-up fails. The
// reader library is a load-time dependency, so the loader refuses the program (127).
constexpr int kQuendaMissingOzmic = 20;
constexpr int kOzmicMissing3DES = 20;
constexpr int kReaderMissing = 127;
#endif
constexpr int kDependencyMissing = 12;  // the library of ours that needs the reader library

// clang-format off
const Case kCases[] = {
    {"Quenda without Ozmic beside it", "dll_search_probe_quenda", {"Quenda.dll"}, "Ozmic.dll",
     false, kQuendaMissingOzmic},
    {"Ozmic without 3DES beside it", "dll_search_probe_quenda", {"Quenda.dll", "Ozmic.dll"},
     "3DES.dll", false, kOzmicMissing3DES},
    {"Tolvix's core without the reader library beside it", "dll_search_probe_reader", {},
     "rf_carddll.dll", false, kReaderMissing},
    {"control: the planted library beside Quenda is loaded and marks", "dll_search_probe_quenda",
     {"Quenda.dll"}, "Ozmic.dll", true, kQuendaMissingOzmic},
    // A library loaded from its folder looks for its own dependencies there too, and beyond
    // it only among the system's: never in the current directory or on PATH.
    {"a library of ours without its own dependency beside it", "dll_search_probe_needs",
     {"dll_search_needs_reader.dll"}, "rf_carddll.dll", false, kDependencyMissing},
    {"control: the dependency planted beside that library is loaded and marks", "dll_search_probe_needs",
     {"dll_search_needs_reader.dll"}, "rf_carddll.dll", true, 0},
};
// clang-format on

TEST(DllSearch, PlantedLibrariesAreNeverLoaded) {
    const fs::path bin = BinDir();
    const std::string planted = LibraryFile("dll_search_planted.dll");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        const fs::path home = s / "home", cwd = s / "cwd", on_path = s / "on-path", marker = s / "marker";
        for (const fs::path& d : {home, cwd, on_path}) fs::create_directories(d);
        fs::copy_file(bin / ProgramFile(c.probe), home / ProgramFile(c.probe));
        for (const char* lib : c.beside) fs::copy_file(bin / LibraryFile(lib), home / LibraryFile(lib));
        for (const fs::path& d : {cwd, on_path}) fs::copy_file(bin / planted, d / LibraryFile(c.planted));
        if (c.planted_beside) fs::copy_file(bin / planted, home / LibraryFile(c.planted));
        ASSERT_EQ(plat::set_env("CC_PLANT_MARKER", marker.string().c_str()), plat::kOk);

        EXPECT_EQ(RunFrom(home / ProgramFile(c.probe), cwd, on_path), c.exit_code);
        EXPECT_EQ(fs::exists(marker), c.planted_beside) << "planted " << c.planted;
        plat::set_env("CC_PLANT_MARKER", nullptr);
    }
}

}  // namespace
