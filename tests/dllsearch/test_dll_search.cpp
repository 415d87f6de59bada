// Where the system looks for its libraries. Never in the current directory or on PATH, nor
// for a library that one of ours imports: each case starts a program from a folder that
// lacks one library, with a planted library of that name in its current directory and in a
// folder on its PATH; the planted one notes in a file when anything loads it. But in the
// program's folder, and on Windows in the system folder and the Windows folder, where a site
// installs them. Run natively and under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#endif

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

// Runs `program` (with `arg`, when given) with the current directory `cwd` and `path_first`
// ahead of PATH (a child inherits both); its exit code.
int RunFrom(const fs::path& program, const fs::path& cwd, const fs::path& path_first, const std::string& arg = "") {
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
    const char* argv[] = {p.c_str(), arg.empty() ? nullptr : arg.c_str(), nullptr};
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

// Quenda loaded from a folder of its own by its path finds Ozmic (and Ozmic its 3DES) in the
// program's folder, as the system's own search would.
TEST(DllSearch, LibrariesInTheProgramsFolderAreFound) {
    const fs::path bin = BinDir();
    Scratch s;
    const fs::path home = s / "home", lib = s / "home" / "lib", cwd = s / "cwd";
    for (const fs::path& d : {lib, cwd}) fs::create_directories(d);
    const std::string probe = ProgramFile("dll_search_probe_quenda");
    fs::copy_file(bin / probe, home / probe);
    fs::copy_file(bin / LibraryFile("Quenda.dll"), lib / LibraryFile("Quenda.dll"));
    const std::string quenda = (lib / "Quenda.dll").string();  // by its Windows name, as applications do
#if defined(_WIN32)
    const int no_ozmic = 10;  // the attach hook refuses the load
#else
    const int no_ozmic = 20;
#endif
    EXPECT_EQ(RunFrom(home / probe, cwd, cwd, quenda), no_ozmic) << "no Ozmic yet";
    for (const char* name : {"Ozmic.dll", "3DES.dll"}) fs::copy_file(bin / LibraryFile(name), home / LibraryFile(name));
    EXPECT_EQ(RunFrom(home / probe, cwd, cwd, quenda), 0);
}

#if defined(_WIN32)
bool SameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return x && y && std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

// A copy of a library of the build in a folder of the system (under Wine: the prefix's),
// removed again however the test ends. A file of that name that is none of the build's is
// the machine's own: the case is skipped and the file left alone.
class Installed {
public:
    Installed(const fs::path& folder, const char* name, const fs::path& from) : path_(folder / name) {
        const fs::path bin = BinDir();
        if (fs::exists(path_)) {
            bool ours = false;
            for (const char* n : {"dll_search_planted.dll", "Ozmic.dll", "3DES.dll", "rf_carddll.dll", "Quenda.dll"})
                ours = ours || SameBytes(path_, bin / n);
            if (!ours) {
                path_.clear();
                return;
            }
        }
        std::error_code ec;
        fs::copy_file(from, path_, fs::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << path_ << ": " << ec.message();
    }
    ~Installed() {
        std::error_code ec;
        if (!path_.empty()) fs::remove(path_, ec);
    }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    bool placed() const { return !path_.empty(); }

private:
    fs::path path_;
};

fs::path SystemFolder() {
    char dir[MAX_PATH];
    const UINT n = GetSystemDirectoryA(dir, sizeof dir);
    EXPECT_TRUE(n > 0 && n < sizeof dir);
    return dir;
}

fs::path WindowsFolder() {
    char dir[MAX_PATH];
    const UINT n = GetWindowsDirectoryA(dir, sizeof dir);
    EXPECT_TRUE(n > 0 && n < sizeof dir);
    return dir;
}

// A vendor installs the reader or cipher library in the system folder (or the Windows
// folder): found there, after the loading module's folder and the program's. A planted
// library of the same name in the current folder and on PATH is still never loaded, and one
// in the system folder does not win over the one beside the module.
TEST(DllSearch, LibrariesInTheSystemAndWindowsFoldersAreFound) {
    struct Where {
        const char* name;
        bool windows;  // the Windows folder, else the system folder
        bool planted;  // the planted library under that name, else the build's
    };
    struct Case {
        const char* what;
        const char* probe;
        std::vector<const char*> beside;
        std::vector<Where> installed;
        int exit_code;
        bool marks;  // the planted library is loaded
    };
    // clang-format off
    const Case cases[] = {
        {"Ozmic and its 3DES in the system folder", "dll_search_probe_quenda", {"Quenda.dll"},
         {{"Ozmic.dll", false, false}, {"3DES.dll", false, false}}, 0, false},
        {"3DES in the system folder", "dll_search_probe_quenda", {"Quenda.dll", "Ozmic.dll"},
         {{"3DES.dll", false, false}}, 0, false},
        {"3DES in the Windows folder", "dll_search_probe_quenda", {"Quenda.dll", "Ozmic.dll"},
         {{"3DES.dll", true, false}}, 0, false},
        {"the reader library in the system folder", "dll_search_probe_reader", {},
         {{"rf_carddll.dll", false, false}}, 0, false},
        {"the reader library in the Windows folder", "dll_search_probe_reader", {},
         {{"rf_carddll.dll", true, false}}, 0, false},
        {"the library beside the module comes before the system folder's", "dll_search_probe_quenda",
         {"Quenda.dll", "Ozmic.dll", "3DES.dll"}, {{"Ozmic.dll", false, true}}, 0, false},
        {"control: a planted library in the system folder is loaded when none is beside",
         "dll_search_probe_quenda", {"Quenda.dll"}, {{"Ozmic.dll", false, true}}, 10, true},
    };
    // clang-format on
    const fs::path bin = BinDir();
    const fs::path planted = bin / "dll_search_planted.dll";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        const fs::path home = s / "home", cwd = s / "cwd", on_path = s / "on-path", marker = s / "marker";
        for (const fs::path& d : {home, cwd, on_path}) fs::create_directories(d);
        fs::copy_file(bin / ProgramFile(c.probe), home / ProgramFile(c.probe));
        for (const char* lib : c.beside) fs::copy_file(bin / lib, home / lib);
        std::vector<std::unique_ptr<Installed>> installed;
        bool placed = true;
        for (const Where& w : c.installed) {
            installed.push_back(std::make_unique<Installed>(w.windows ? WindowsFolder() : SystemFolder(), w.name,
                                                            w.planted ? planted : bin / w.name));
            placed = placed && installed.back()->placed();
            // The planted library in the current folder and on PATH too, under every name.
            for (const fs::path& d : {cwd, on_path})
                fs::copy_file(planted, d / w.name, fs::copy_options::skip_existing);
        }
        if (!placed) {
            ADD_FAILURE() << "this machine has a library of that name of its own there; not replaced";
            continue;
        }
        ASSERT_EQ(plat::set_env("CC_PLANT_MARKER", marker.string().c_str()), plat::kOk);
        EXPECT_EQ(RunFrom(home / ProgramFile(c.probe), cwd, on_path), c.exit_code);
        EXPECT_EQ(fs::exists(marker), c.marks);
        plat::set_env("CC_PLANT_MARKER", nullptr);
    }
}
#endif

}  // namespace
