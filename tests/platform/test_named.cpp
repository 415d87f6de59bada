// Named mutex, shared memory and event, across threads and processes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#endif

using namespace plat;
using plat_test::unique;

namespace {

// Removes the named objects of a test on POSIX, also when it fails half-way.
struct NameGuard {
    explicit NameGuard(std::string n) : name(std::move(n)) { remove_named_objects(name.c_str()); }
    ~NameGuard() { remove_named_objects(name.c_str()); }
    std::string name;
};

bool wait_for_file(const std::string& path, unsigned timeout_ms) {
    std::uint32_t start = tick_count();
    while (tick_count() - start < timeout_ms) {
        File f;
        if (f.open(path.c_str(), OpenMode::read) == kOk) return true;
        sleep_ms(10);
    }
    return false;
}

}  // namespace

TEST(NamedMutex, OpensLocksAndRefusesMisuse) {
    NameGuard g(unique("mutex"));
    const char* name = g.name.c_str();
    NamedMutex a, b, missing;
    EXPECT_EQ(missing.open((g.name + "_none").c_str()), kNotFound);
    EXPECT_EQ(missing.lock(0), kInvalid);
    EXPECT_EQ(missing.unlock(), kInvalid);
    const std::string long_name(128, 'n');
    for (const char* bad : {"", "a/b", "a\\b", long_name.c_str()}) {
        NamedMutex m;
        EXPECT_EQ(m.create(bad), kInvalid) << bad;
    }
    ASSERT_EQ(a.create(name), kOk);
    EXPECT_EQ(a.create(name), kInvalid);  // already open
    ASSERT_EQ(b.open(name), kOk);         // the same mutex under its name

    bool recovered = true;
    ASSERT_EQ(a.lock(1000, &recovered), kOk);
    EXPECT_FALSE(recovered);
    EXPECT_EQ(b.lock(1000), kOk);  // recursive in the owning thread, as on Windows
    EXPECT_EQ(b.unlock(), kOk);

    std::atomic<int> other_lock{99}, other_unlock{99};
    std::thread t([&] {
        NamedMutex c;
        if (c.open(name) != kOk) return;
        other_unlock = c.unlock();  // not the owner
        other_lock = c.lock(50);    // held by the main thread
    });
    t.join();
    EXPECT_EQ(other_unlock, kAccess);
    EXPECT_EQ(other_lock, kTimedOut);
    EXPECT_EQ(a.unlock(), kOk);
    EXPECT_EQ(a.unlock(), kAccess);  // no longer held
}

TEST(NamedMutex, SerialisesThreadsOfSeveralProcesses) {
    NameGuard gm(unique("count_mutex"));
    NameGuard gs(unique("count_memory"));
    constexpr int kRounds = 300;
    NamedMutex m;
    SharedMemory mem;
    ASSERT_EQ(m.create(gm.name.c_str()), kOk);
    ASSERT_EQ(mem.open(gs.name.c_str(), 256), kOk);
    auto* counter = static_cast<volatile int*>(mem.data());

    plat::Process children[2];
    for (auto& c : children) {
        ASSERT_EQ(plat_test::spawn_child(&c, "count " + gm.name + " " + gs.name + " " + std::to_string(kRounds)), kOk);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            NamedMutex mine;
            if (mine.open(gm.name.c_str()) != kOk) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRounds; ++i) {
                if (mine.lock(10000) != kOk) {
                    ++failures;
                    return;
                }
                int v = *counter;
                std::this_thread::yield();
                *counter = v + 1;
                mine.unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    for (auto& c : children) {
        int code = -1;
        ASSERT_EQ(c.wait(60000, &code), kOk);
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(m.lock(1000), kOk);
    EXPECT_EQ(*counter, 4 * kRounds);
    m.unlock();
}

TEST(NamedMutex, HolderThatDiesDoesNotLeaveItLocked) {
    NameGuard g(unique("dead_holder"));
    struct Folder {
        std::filesystem::path path = plat_test::temp_folder("dead_holder");
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } dir;
    const std::string ready = (dir.path / "ready").string();

    plat::Process child;
    ASSERT_EQ(plat_test::spawn_child(&child, "hold " + g.name + " " + ready), kOk);
    ASSERT_TRUE(wait_for_file(ready, 30000));
    NamedMutex m;
    ASSERT_EQ(m.create(g.name.c_str()), kOk);
    EXPECT_EQ(m.lock(50), kTimedOut);  // the child holds it
    ASSERT_EQ(child.kill(), kOk);
    ASSERT_EQ(child.wait(30000), kOk);
    bool recovered = false;
    ASSERT_EQ(m.lock(10000, &recovered), kOk);
    EXPECT_TRUE(recovered);
    EXPECT_EQ(m.unlock(), kOk);
    ASSERT_EQ(m.lock(1000, &recovered), kOk);  // and it works normally afterwards
    EXPECT_FALSE(recovered);
    m.unlock();

    // A thread that ends while holding it leaves it the same way.
    std::thread t([&] {
        NamedMutex mine;
        if (mine.open(g.name.c_str()) == kOk) mine.lock(1000);
    });
    t.join();
    ASSERT_EQ(m.lock(10000, &recovered), kOk);
    EXPECT_TRUE(recovered);
    m.unlock();
}

TEST(SharedMemory, ZeroFilledWhenNewSharedWhenOpenedAgain) {
    NameGuard g(unique("memory"));
    SharedMemory a, b;
    for (std::size_t bad : {std::size_t{0}, std::size_t{65537}}) {
        SharedMemory m;
        EXPECT_EQ(m.open(g.name.c_str(), bad), kInvalid);
    }
    EXPECT_EQ(a.open("a/b", 256), kInvalid);
    ASSERT_EQ(a.open(g.name.c_str(), 256), kOk);
    EXPECT_TRUE(a.created());
    ASSERT_EQ(a.size(), 256u);
    const auto* bytes = static_cast<const unsigned char*>(a.data());
    int nonzero = 0;
    for (std::size_t i = 0; i < 256; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 0);
    static_cast<int*>(a.data())[0] = 12345;
    ASSERT_EQ(b.open(g.name.c_str(), 256), kOk);
    EXPECT_FALSE(b.created());
    EXPECT_EQ(static_cast<int*>(b.data())[0], 12345);
    b.close();
    EXPECT_EQ(b.data(), nullptr);

    // Windows keeps mutexes, events and memory in one namespace: the event needs its own.
    NameGuard ge(unique("event"));
    NamedEvent e1, e2, bad;
    EXPECT_EQ(e1.create(ge.name.c_str()), kOk);
    EXPECT_EQ(e2.create(ge.name.c_str()), kOk);  // opens the existing one
    EXPECT_EQ(bad.create(""), kInvalid);
}

#ifndef _WIN32
// On POSIX the objects are files in a folder only this user can make names in: "cc.<euid>"
// under $XDG_RUNTIME_DIR when that is the user's own 0700 folder, else under /dev/shm, which
// is open to every local user. What stands at a name there is used only when it is this
// user's own, a real folder or file (no link), closed to others, of exactly its size;
// anything else fails the open and says why on standard error.
namespace fs = std::filesystem;

namespace {

std::string euid_text() { return std::to_string(::geteuid()); }

int mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// What this process writes to standard error meanwhile.
class StderrCapture {
public:
    explicit StderrCapture(const fs::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        std::ifstream in(file_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    fs::path file_;
    int saved_ = -1;
};

// A runtime folder of the test's own, 0700, as $XDG_RUNTIME_DIR while the object lives:
// the named objects then lie in objects() = <it>/cc.<euid>/. The variable is put back after.
class RuntimeDir {
public:
    RuntimeDir() : path_(plat_test::temp_folder("runtime")) {
        ::chmod(path_.c_str(), 0700);
        if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved_ = v, had_ = true;
        set_env("XDG_RUNTIME_DIR", path_.c_str());
    }
    ~RuntimeDir() {
        set_env("XDG_RUNTIME_DIR", had_ ? saved_.c_str() : nullptr);
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path objects() const { return path_ / ("cc." + euid_text()); }
    // The file of a named object of this kind ("mutex", "shm", "event").
    fs::path file(const char* kind, const std::string& name) const {
        return objects() / (std::string(kind) + "." + name);
    }

private:
    fs::path path_;
    std::string saved_;
    bool had_ = false;
};

// Creates (or opens) the named object of that kind, as Quenda's start-up does.
int open_kind(const std::string& kind, const std::string& name) {
    if (kind == "shm") {
        SharedMemory m;
        return m.open(name.c_str(), 256);
    }
    if (kind == "mutex") {
        NamedMutex m;
        return m.create(name.c_str());
    }
    NamedEvent e;
    return e.create(name.c_str());
}

const char* const kKinds[] = {"mutex", "shm", "event"};

}  // namespace

TEST(NamedObjects, LiveInAFolderOfTheUsersOwn) {
    RuntimeDir runtime;
    NameGuard g(unique("own_folder"));
    for (const char* kind : kKinds) ASSERT_EQ(open_kind(kind, g.name), kOk) << kind;
    EXPECT_EQ(mode_of(runtime.objects()), 0700);
    for (const char* kind : kKinds) EXPECT_EQ(mode_of(runtime.file(kind, g.name)), 0600) << kind;
    // The names of old, a file each in /dev/shm itself, are no longer made.
    EXPECT_FALSE(fs::exists("/dev/shm/cc." + euid_text() + ".shm." + g.name));
    EXPECT_EQ(remove_named_objects(g.name.c_str()), kOk);
    for (const char* kind : kKinds) EXPECT_FALSE(fs::exists(runtime.file(kind, g.name))) << kind;
}

// What another user (or a slip of this one) may have put where the objects go: each is
// refused, whatever the kind of object, with a line on standard error that names the path and
// the reason, and is left as it was.
TEST(NamedObjects, WhatIsPlantedWhereTheyGoIsRefusedWithAReason) {
    const bool root = ::geteuid() == 0;
    enum Plant {
        folder_of_other,
        folder_open,
        folder_link,
        folder_file,
        file_link,
        file_0644,
        file_of_other,
        file_fifo
    };
    struct Case {
        Plant plant;
        const char* says;
        bool needs_root;
    };
    // clang-format off
    const Case cases[] = {
        {folder_of_other, "it belongs to uid 4242, not to this user", true},
        {folder_open, "its mode is 0755: it is open to other users", false},
        {folder_link, "it is a symbolic link", false},
        {folder_file, "it is not a folder", false},
        {file_link, "it is a symbolic link", false},
        {file_0644, "its mode is 0644, not 0600", false},
        {file_of_other, "it belongs to uid 4242, not to this user", true},
        {file_fifo, "it is not a regular file", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        if (c.needs_root && !root) continue;  // making a file another user's takes root
        for (const char* kind : kKinds) {
            SCOPED_TRACE(std::string(kind) + ", planted case " + std::to_string(c.plant));
            RuntimeDir runtime;
            const std::string name = unique("planted");
            const fs::path dir = runtime.objects(), file = runtime.file(kind, name);
            const fs::path elsewhere = runtime.path() / "elsewhere";
            fs::create_directory(elsewhere);
            ::chmod(elsewhere.c_str(), 0700);
            const bool folder_case = c.plant <= folder_file;
            if (!folder_case) {
                fs::create_directory(dir);
                ::chmod(dir.c_str(), 0700);
            }
            switch (c.plant) {
            case folder_of_other:
                fs::create_directory(dir);
                ::chmod(dir.c_str(), 0700);
                ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0);
                break;
            case folder_open:
                fs::create_directory(dir);
                ::chmod(dir.c_str(), 0755);
                break;
            case folder_link: fs::create_directory_symlink(elsewhere, dir); break;
            case folder_file: std::ofstream(dir.string()) << "x"; break;
            case file_link:
                std::ofstream((elsewhere / "target").string()) << "target";
                ::chmod((elsewhere / "target").c_str(), 0600);
                fs::create_symlink(elsewhere / "target", file);
                break;
            case file_0644:
            case file_of_other:
                std::ofstream(file.string()) << "";
                ::chmod(file.c_str(), c.plant == file_0644 ? 0644 : 0600);
                if (c.plant == file_of_other) {
                    ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
                }
                break;
            case file_fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
            }
            const fs::path planted = folder_case ? dir : file;
            struct stat before {};
            ASSERT_EQ(::lstat(planted.c_str(), &before), 0);
            StderrCapture err(runtime.path() / "stderr.txt");
            EXPECT_EQ(open_kind(kind, name), kAccess);
            const std::string said = err.text();
            EXPECT_NE(said.find(planted.string() + " refused: " + c.says), std::string::npos) << said;
            struct stat after {};
            ASSERT_EQ(::lstat(planted.c_str(), &after), 0) << "a refused object is left for its owner";
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (c.plant == file_link) {
                std::ifstream in((elsewhere / "target").string());
                EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                          "target");
            }
        }
    }
}

namespace {

// $HOME of the test's own while it lives, put back after.
class HomeDir {
public:
    explicit HomeDir(mode_t mode = 0700) : path_(plat_test::temp_folder("home")) {
        ::chmod(path_.c_str(), mode);
        if (const char* v = std::getenv("HOME")) saved_ = v, had_ = true;
        set_env("HOME", path_.c_str());
    }
    ~HomeDir() {
        set_env("HOME", had_ ? saved_.c_str() : nullptr);
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    std::string saved_;
    bool had_ = false;
};

std::string host_part() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string out;
    for (std::size_t i = 0; host[i] != '\0' && i < 64; ++i)
        out += std::isalnum(static_cast<unsigned char>(host[i])) || std::strchr("-._", host[i]) ? host[i] : '_';
    return out.empty() ? "localhost" : out;
}

// Where the objects of user `uid` go without a usable $XDG_RUNTIME_DIR: /run/user/<uid> when
// the system keeps it for the user, else the home folder.
fs::path fallback_folder(unsigned long uid, const fs::path& home) {
    const fs::path run_user = "/run/user/" + std::to_string(uid);
    struct stat st {};
    if (::lstat(run_user.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700)
        return run_user / ("cc." + std::to_string(uid));
    return home / (".cc." + std::to_string(uid) + "." + host_part());
}

}  // namespace

// $XDG_RUNTIME_DIR is taken only when it is the user's own 0700 folder itself (not a link
// to one); otherwise, as for a process without a login session, the objects go where only
// this user can make names: /run/user/<euid>, else the home folder. Never /dev/shm, where
// another user can make names too, unless the user has neither.
TEST(NamedObjects, WithoutARuntimeFolderTheyGoWhereOnlyTheUserMakesNames) {
    enum Runtime { unset, open_to_others, a_link, of_another_user, relative };
    const bool root = ::geteuid() == 0;
    for (Runtime r : {unset, open_to_others, a_link, of_another_user, relative}) {
        if (r == of_another_user && !root) continue;
        SCOPED_TRACE("runtime folder case " + std::to_string(r));
        RuntimeDir runtime;  // puts XDG_RUNTIME_DIR back afterwards
        HomeDir home;
        const fs::path odd = runtime.path() / "odd";
        fs::create_directory(odd);
        ::chmod(odd.c_str(), 0700);
        std::string value = odd.string();
        switch (r) {
        case unset: break;
        case open_to_others: ::chmod(odd.c_str(), 0755); break;
        case a_link:
            fs::create_directory_symlink(odd, runtime.path() / "link");
            value = (runtime.path() / "link").string();
            break;
        case of_another_user: ASSERT_EQ(::chown(odd.c_str(), 4242, 4242), 0); break;
        case relative: value = "relative/run"; break;
        }
        ASSERT_EQ(set_env("XDG_RUNTIME_DIR", r == unset ? nullptr : value.c_str()), kOk);
        NameGuard g(unique("passed_over"));
        ASSERT_EQ(open_kind("shm", g.name), kOk);
        const fs::path folder = fallback_folder(::geteuid(), home.path());
        EXPECT_TRUE(fs::exists(folder / ("shm." + g.name))) << folder;
        EXPECT_EQ(mode_of(folder), 0700);
        EXPECT_FALSE(fs::exists("/dev/shm/cc." + euid_text() + "/shm." + g.name));
        EXPECT_FALSE(fs::exists(odd / ("cc." + euid_text())));
    }
}

// The attack of old: another local user makes "/dev/shm/cc.<uid>" first, open to everyone,
// and so stopped every start-up of that user without a login session (services, cron, su).
// The objects no longer go there: a user with a home folder starts, and what was planted is
// left alone. Only a user with neither a runtime nor a home folder of its own still has its
// objects in /dev/shm, and there a planted folder is refused with a reason, never used. Run
// as two other accounts (the tests run as root), one planting, one starting.
TEST(NamedObjects, AFolderPlantedInDevShmByAnotherUserStopsNobodyWithAHome) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    const unsigned uid = 50000 + static_cast<unsigned>(current_process_id()) % 10000;
    const unsigned neighbour = uid + 1;
    const fs::path planted = "/dev/shm/cc." + std::to_string(uid);
    const std::string name = unique("planted_shm");
    const fs::path temp = plat_test::temp_folder("planted_shm");
    ::chmod(temp.c_str(), 0755);
    const fs::path home = temp / "home";
    fs::create_directory(home);
    ::chmod(home.c_str(), 0700);
    ASSERT_EQ(::chown(home.c_str(), uid, uid), 0);
    const std::string err_file = (temp / "stderr.txt").string();
    std::ofstream(err_file) << "";  // the child, another user, writes into it
    ASSERT_EQ(::chown(err_file.c_str(), uid, uid), 0);
    auto child = [&](const std::string& role) {
        plat::Process p;
        if (plat_test::spawn_child(&p, role) != kOk) return -1;
        int code = -1;
        return p.wait(30000, &code) == kOk ? code : -1;
    };
    std::error_code ec;
    fs::remove_all(planted, ec);
    ASSERT_EQ(child("plant_folder " + std::to_string(neighbour) + " " + planted.string()), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(planted.c_str(), &before), 0);
    ASSERT_EQ(before.st_uid, neighbour);

    EXPECT_EQ(child("user_objects " + name + " " + std::to_string(uid) + " " + home.string() + " " + err_file), 0)
        << "stopped by the planted folder";
    const fs::path folder = fallback_folder(uid, home);
    EXPECT_TRUE(fs::exists(folder / ("shm." + name))) << folder;
    struct stat after {};
    ASSERT_EQ(::lstat(planted.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(fs::is_empty(planted)) << "nothing of the user's went into the planted folder";

    // Without a home folder of its own (one it does not own), /dev/shm is all there is: the
    // planted folder is refused with a reason.
    const fs::path not_own = temp / "not-own";
    fs::create_directory(not_own);
    EXPECT_EQ(child("user_objects " + name + " " + std::to_string(uid) + " " + not_own.string() + " " + err_file),
              -kAccess);
    std::ifstream in(err_file);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("named objects folder " + planted.string() + " refused: it belongs to uid " +
                        std::to_string(neighbour)),
              std::string::npos)
        << said;
    fs::remove_all(planted, ec);
    if (fallback_folder(uid, home).parent_path() != home) fs::remove_all(fallback_folder(uid, home), ec);
    fs::remove_all(temp, ec);
}

TEST(NamedObjects, SegmentsOfOthersOrOfTheWrongModeOrSizeAreRefused) {
    enum Tamper { owner, mode_0666, mode_0640, grown, cut };
    struct Case {
        const char* kind;
        Tamper tamper;
        int expect;
    };
    // clang-format off
    const Case cases[] = {
        {"shm", owner, kAccess},   {"shm", mode_0666, kAccess},   {"shm", mode_0640, kAccess},
        {"shm", grown, kInvalid},  {"shm", cut, kInvalid},
        {"mutex", owner, kAccess}, {"mutex", mode_0666, kAccess}, {"mutex", grown, kInvalid},
        {"event", owner, kAccess}, {"event", mode_0666, kAccess},
    };
    // clang-format on
    RuntimeDir runtime;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " tamper " + std::to_string(c.tamper));
        NameGuard g(unique("planted"));
        const std::string kind = c.kind;
        ASSERT_EQ(open_kind(kind, g.name), kOk);  // made as this user makes it, then changed under its name
        const std::string file = runtime.file(c.kind, g.name).string();
        ASSERT_TRUE(fs::exists(file));
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        switch (c.tamper) {
        case owner: ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0); break;  // another user's
        case mode_0666: ASSERT_EQ(::chmod(file.c_str(), 0666), 0); break;
        case mode_0640: ASSERT_EQ(::chmod(file.c_str(), 0640), 0); break;
        case grown: ASSERT_EQ(::truncate(file.c_str(), st.st_size + 4096), 0); break;
        case cut: ASSERT_EQ(::truncate(file.c_str(), 64), 0); break;
        }
        EXPECT_EQ(open_kind(kind, g.name), c.expect);
        if (kind == "mutex") {
            NamedMutex m;
            EXPECT_EQ(m.open(g.name.c_str()), c.expect);
        }
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << "a refused segment is left for its owner";
    }
}

// What stands at a name but cannot be used, or a segment the system will not size or map:
// the open fails, and a line on standard error (kept as the failure's reason) names the
// object and says why.
TEST(NamedObjects, WhatCannotBeUsedOrMappedSaysWhy) {
    RuntimeDir runtime;
    auto said_about = [&](const std::string& what, const std::string& name, const std::string& words) {
        return testing::AssertionResult(what.find(runtime.objects().string() + "/" + name + words) != std::string::npos)
               << what;
    };
    auto reason = [] {
        char text[256];
        last_os_error(text, sizeof text);
        return std::string(text);
    };
    {
        // A mutex whose creator died before it set it up, opened where creating is not
        // allowed: never marked ready within the bound.
        NameGuard g(unique("half_made"));
        ASSERT_EQ(open_kind("event", g.name), kOk);  // makes the folder
        const fs::path file = runtime.file("mutex", g.name);
        std::ofstream(file.string()) << "";
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        StderrCapture err(runtime.path() / "stderr.txt");
        NamedMutex m;
        EXPECT_EQ(m.open(g.name.c_str()), kIo);
        const std::string said = err.text();
        EXPECT_TRUE(said_about(said, "mutex." + g.name, " not opened: it was never set up"));
        EXPECT_TRUE(said_about(reason(), "mutex." + g.name, " not opened: it was never set up"));
        EXPECT_TRUE(fs::exists(file)) << "only a creator replaces it";
    }
    {
        // The system refuses to size a new segment (here: a file size limit of the process).
        NameGuard g(unique("unsized"));
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        StderrCapture err(runtime.path() / "stderr.txt");
        struct rlimit small = saved;
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        SharedMemory m;
        const int got = m.open(g.name.c_str(), 65536);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_EQ(got, kIo);
        const std::string said = err.text();
        EXPECT_TRUE(said_about(said, "shm." + g.name, " cannot be made: it cannot be sized"));
        EXPECT_TRUE(said_about(reason(), "shm." + g.name, " cannot be made: it cannot be sized"));
        EXPECT_FALSE(fs::exists(runtime.file("shm", g.name))) << "a segment not made is not left";
    }
    {
        // The system refuses to map a segment found ready (here: an address space limit of a
        // child process that opens it).
        NameGuard g(unique("unmapped"));
        SharedMemory mine;
        ASSERT_EQ(mine.open(g.name.c_str(), 65536), kOk);
        const std::string err_file = (runtime.path() / "child-stderr.txt").string();
        plat::Process child;
        ASSERT_EQ(plat_test::spawn_child(&child, "map_refused " + g.name + " " + err_file), kOk);
        int code = -1;
        ASSERT_EQ(child.wait(30000, &code), kOk);
        std::ifstream in(err_file);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(code, -kIo) << said;
        EXPECT_TRUE(said_about(said, "shm." + g.name, " cannot be mapped: "));
    }
}

// A process keeps every mutex it used mapped, in a table of kMaxNamedMutexes: one more is a
// clear failure, not a mapping the table silently forgets (run in a child, which may fill
// its table for good).
TEST(NamedMutex, OneMoreThanTheProcessMayKeepIsRefused) {
    const std::string prefix = unique("many");
    plat::Process child;
    ASSERT_EQ(plat_test::spawn_child(&child, "many_mutexes " + prefix), kOk);
    int code = -1;
    ASSERT_EQ(child.wait(30000, &code), kOk);
    EXPECT_EQ(code, 0) << "2: one within the bound failed, 3 or 4: one more was not refused, "
                          "5: one within the bound no longer works";
}

TEST(NamedObjects, EachUserHasNamesOfItsOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    NameGuard g(unique("per_user"));
    SharedMemory mine;
    ASSERT_EQ(mine.open(g.name.c_str(), 256), kOk);
    static_cast<int*>(mine.data())[0] = 5;
    // Another user opening the same name neither is locked out by this user's block (0600)
    // nor reaches into it.
    plat::Process child;
    ASSERT_EQ(plat_test::spawn_child(&child, "other_user " + g.name + " 4242 777"), kOk);
    int code = -1;
    ASSERT_EQ(child.wait(30000, &code), kOk);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(static_cast<int*>(mine.data())[0], 5);
}
#endif
