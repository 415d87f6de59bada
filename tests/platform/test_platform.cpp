// Platform layer: user settings, clock, files and paths, library loading. The same
// expectations hold natively and under Wine; where a backend differs by design the case
// says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cc_version.h"
#include "platform/beside.h"
#include "support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/posix/ini.h"
#endif

using namespace plat;
using plat_test::unique;

namespace {

// ---- Child roles (this program started again by a test) ----------------------------

int child_hold_mutex(const char* mutex_name, const char* ready_file) {
    NamedMutex m;
    if (m.create(mutex_name) != kOk || m.lock(5000) != kOk) return 2;
    File f;
    if (f.open(ready_file, OpenMode::create) != kOk) return 3;
    f.close();
    sleep_ms(30000);  // the parent kills us long before this
    return 4;
}

int child_count(const char* mutex_name, const char* memory_name, int rounds) {
    NamedMutex m;
    SharedMemory mem;
    if (m.create(mutex_name) != kOk || mem.open(memory_name, 256) != kOk) return 2;
    auto* counter = static_cast<volatile int*>(mem.data());
    for (int i = 0; i < rounds; ++i) {
        if (m.lock(10000) != kOk) return 3;
        int v = *counter;
        std::this_thread::yield();  // widen the window a missing lock would expose
        *counter = v + 1;
        if (m.unlock() != kOk) return 4;
    }
    return 0;
}

#ifndef _WIN32
// Another local user (the tests run as root): opens the shared memory of that name as its
// own and writes `value` into it. 0 when it got a fresh block of its own.
int child_other_user(const char* memory_name, int uid, int value) {
    if (::seteuid(static_cast<uid_t>(uid)) != 0) return 5;
    SharedMemory mem;
    if (mem.open(memory_name, 256) != kOk) return 2;
    const bool own = mem.created();
    static_cast<int*>(mem.data())[0] = value;
    mem.close();
    remove_named_objects(memory_name);
    return own ? 0 : 3;
}

// A user of its own (uid) without a login session, its home folder `home`: opens the shared
// memory of that name, its standard error going to err_file, and leaves it for the parent to
// find. The open's result, negated (0 when it opened).
int child_user_objects(const char* memory_name, int uid, const char* home, const char* err_file) {
    if (::seteuid(static_cast<uid_t>(uid)) != 0) return 100;
    set_env("XDG_RUNTIME_DIR", nullptr);
    set_env("HOME", home);
    if (std::freopen(err_file, "w", stderr) == nullptr) return 101;
    SharedMemory mem;
    const int err = mem.open(memory_name, 256);
    mem.close();
    return -err;
}

// Another local user (uid) makes the folder at path, open to everyone, before its owner does.
int child_plant_folder(int uid, const char* path) {
    if (::seteuid(static_cast<uid_t>(uid)) != 0) return 100;
    if (::mkdir(path, 0777) != 0 || ::chmod(path, 0777) != 0) return 102;
    return 0;
}

// Opens the shared memory of that name (65536 bytes, made by the parent) with an address
// space limit that leaves no room for its mapping, standard error going to err_file. The
// open's result, negated.
int child_map_refused(const char* memory_name, const char* err_file) {
    if (std::freopen(err_file, "w", stderr) == nullptr) return 101;
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) return 102;
    std::fclose(statm);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return 103;
    limit.rlim_cur = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + 16384;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 104;
    SharedMemory mem;
    return -mem.open(memory_name, 65536);
}

// Uses kMaxNamedMutexes different mutexes, then one more, which must fail; those it has keep
// working. 0 when so; the names "<prefix>_<i>" are removed either way.
int child_many_mutexes(const char* prefix) {
    auto name = [&](std::size_t i) { return std::string(prefix) + "_" + std::to_string(i); };
    NamedMutex one_more, again;
    int code = 0;
    for (std::size_t i = 0; i < kMaxNamedMutexes && code == 0; ++i) {
        NamedMutex m;
        if (m.create(name(i).c_str()) != kOk) code = 2;
    }
    if (code == 0 && one_more.create(name(kMaxNamedMutexes).c_str()) != kIo) code = 3;
    if (code == 0 && one_more.open(name(kMaxNamedMutexes).c_str()) != kIo) code = 4;
    if (code == 0 && (again.open(name(0).c_str()) != kOk || again.lock(1000) != kOk || again.unlock() != kOk)) code = 5;
    for (std::size_t i = 0; i <= kMaxNamedMutexes; ++i) remove_named_objects(name(i).c_str());
    return code;
}
#endif

int run_child_role() {
    const char* role = std::getenv("CC_PLATFORM_CHILD");
    if (role == nullptr) return 0;
    char a[256] = {0}, b[512] = {0};
    int n = 0;
    int code = 1;
    if (std::sscanf(role, "hold %255s %511s", a, b) == 2) code = child_hold_mutex(a, b);
    else if (std::sscanf(role, "count %255s %255s %d", a, b, &n) == 3) code = child_count(a, b, n);
    else if (std::strcmp(role, "clock") == 0) code = clock_recording() ? 10 : 11;
#ifndef _WIN32
    else if (int value = 0; std::sscanf(role, "other_user %255s %d %d", a, &n, &value) == 3)
        code = child_other_user(a, n, value);
    else if (std::sscanf(role, "many_mutexes %255s", a) == 1) code = child_many_mutexes(a);
    else if (char c[512] = {0}; std::sscanf(role, "user_objects %255s %d %511s %511s", a, &n, b, c) == 4)
        code = child_user_objects(a, n, b, c);
    else if (std::sscanf(role, "plant_folder %d %511s", &n, b) == 2) code = child_plant_folder(n, b);
    else if (std::sscanf(role, "map_refused %255s %511s", a, b) == 2) code = child_map_refused(a, b);
#endif
    std::fflush(nullptr);
    std::_Exit(code);
}

[[maybe_unused]] const int g_child_role = run_child_role();

// No test may set the machine's clock, however the program is started.
[[maybe_unused]] const bool g_recording = (set_clock_recording(true), true);

}  // namespace

// ---- User settings ------------------------------------------------------------------

class UserSettings : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = plat_test::temp_folder("settings");
        set_env("XDG_CONFIG_HOME", folder_.string().c_str());  // POSIX backend only
        key_ = "\\software\\" + unique("Key") + "\\";
        user_setting_remove_key(key_.c_str());
    }
    void TearDown() override {
        EXPECT_EQ(user_setting_remove_key(key_.c_str()), kOk);
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    std::string key_;
};

TEST_F(UserSettings, TextValuesRoundTripExactly) {
    const char* k = key_.c_str();
    char out[64];
    EXPECT_EQ(user_setting_read(k, "interval:", out, sizeof out), kNotFound);  // no key yet
    ASSERT_EQ(user_setting_write(k, "interval:", "1000"), kOk);
    EXPECT_EQ(user_setting_read(k, "port:", out, sizeof out), kNotFound);  // key, no value
    const char* values[] = {"1", "", "  blanks kept  ", "\"quoted\"", "'q'", "a=b;c", "x"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        ASSERT_EQ(user_setting_write(k, "port:", v), kOk);
        ASSERT_EQ(user_setting_read(k, "port:", out, sizeof out), kOk);
        EXPECT_STREQ(out, v);
    }
    // Names compare without regard to case, as registry value names do; the other value
    // is untouched by the rewrites.
    ASSERT_EQ(user_setting_read(k, "INTERVAL:", out, sizeof out), kOk);
    EXPECT_STREQ(out, "1000");
}

TEST_F(UserSettings, ErrorsAreReported) {
    const char* k = key_.c_str();
    char out[8];
    ASSERT_EQ(user_setting_write(k, "long", "0123456789"), kOk);
    EXPECT_EQ(user_setting_read(k, "long", out, sizeof out), kTooSmall);
    EXPECT_STREQ(out, "0123456");
    ASSERT_EQ(user_setting_write_number(k, "number", 5), kOk);
    EXPECT_EQ(user_setting_read(k, "number", out, sizeof out), kWrongType);
    ASSERT_EQ(user_setting_write(k, "number", "5"), kOk);  // a text replaces it
    EXPECT_EQ(user_setting_read(k, "number", out, sizeof out), kOk);

    struct Bad {
        const char* key;
        const char* name;
        const char* value;
    };
    // clang-format off
    const Bad bad[] = {
        {"", "n", "v"}, {"\\\\", "n", "v"}, {"\\software\\..\\x", "n", "v"},
        {"\\software\\\\x", "n", "v"}, {"\\a/b\\", "n", "v"}, {nullptr, "n", "v"},
        {k, "", "v"}, {k, "a=b", "v"}, {k, "[x]", "v"}, {k, "n\n", "v"}, {k, " n", "v"},
        {k, "\fport:", "v"}, {k, "n\v", "v"},  // blanks the file's reader drops from a name
        {k, nullptr, "v"}, {k, "n", "two\nlines"}, {k, "n", nullptr},
    };
    // clang-format on
    for (const Bad& b : bad) {
        SCOPED_TRACE(std::string(b.key ? b.key : "(null)") + " / " + (b.name ? b.name : "(null)"));
        EXPECT_EQ(user_setting_write(b.key, b.name, b.value), kInvalid);
        if (b.value != nullptr && std::strcmp(b.value, "v") == 0) {  // key or name is bad
            EXPECT_EQ(user_setting_read(b.key, b.name, out, sizeof out), kInvalid);
        }
#ifndef _WIN32
        // The same checks over a text in memory, which is left as it was.
        std::string text = "[x]\n";
        EXPECT_EQ(posix::user_setting_write_in(&text, b.key, b.name, b.value), kInvalid);
        EXPECT_EQ(text, "[x]\n");
        if (b.value != nullptr && std::strcmp(b.value, "v") == 0) {
            EXPECT_EQ(posix::user_setting_read_in(text, b.key, b.name, out, sizeof out), kInvalid);
        }
#endif
    }
    ASSERT_EQ(user_setting_remove_key(k), kOk);
    EXPECT_EQ(user_setting_read(k, "long", out, sizeof out), kNotFound);
}

#ifndef _WIN32
TEST_F(UserSettings, PosixFileLivesUnderTheConfigFolder) {
    ASSERT_EQ(user_setting_write("\\software\\PlatProbe\\", "port:", "3"), kOk);
    std::ifstream f(folder_ / "platprobe" / "platprobe.ini");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "[software\\PlatProbe]\nport:=\"3\"\n");
    EXPECT_EQ(user_setting_remove_key("\\software\\PlatProbe\\"), kOk);
    // The file's text is the in-memory writer's, and its reader reads it back.
    std::string text;
    ASSERT_EQ(posix::user_setting_write_in(&text, "\\software\\PlatProbe\\", "port:", "3"), kOk);
    EXPECT_EQ(text, all);
    char out[8];
    EXPECT_EQ(posix::user_setting_read_in(text, "\\software\\PlatProbe\\", "PORT:", out, sizeof out), kOk);
    EXPECT_STREQ(out, "3");
    EXPECT_EQ(posix::user_setting_read_in(text, "\\software\\PlatProbe\\", "other", out, sizeof out), kNotFound);
}

// The settings file holds the card-access keys: made 0600 in a 0700 folder, and a rewrite
// keeps whatever mode the file has (a site's 0600 must not turn 0644 at the first start).
TEST_F(UserSettings, PosixFileIsTheUsersAloneAndKeepsItsMode) {
    const std::filesystem::path folder = folder_ / "platprobe", file = folder / "platprobe.ini";
    const char* k = "\\software\\PlatProbe\\";
    auto mode = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    ASSERT_EQ(user_setting_write(k, "port:", "3"), kOk);
    EXPECT_EQ(mode(file), 0600);
    EXPECT_EQ(mode(folder), 0700);
    for (int kept : {0600, 0640, 0604}) {
        SCOPED_TRACE(kept);
        ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(kept)), 0);
        ASSERT_EQ(user_setting_write(k, "interval:", "1000"), kOk);
        EXPECT_EQ(mode(file), kept);
    }
    EXPECT_EQ(user_setting_remove_key(k), kOk);
}
#endif

// ---- Error values -------------------------------------------------------------------

#ifndef _WIN32
// One cause gives one error value, whichever service of the POSIX backend meets it: a file
// opened, a setting written (its file and folders made), a program started.
TEST(ErrorValues, OneCauseOneValueInEveryService) {
    const std::filesystem::path root = plat_test::temp_folder("errors");
    const std::string plain = (root / "plain").string();
    std::ofstream(plain) << "x";
    const std::string too_long = (root / std::string(300, 'n')).string();  // past any NAME_MAX here
    const char* key = "\\software\\ErrProbe\\";
    // The settings file is written through a temporary file beside it: a folder there, not
    // empty, takes that name.
    const std::filesystem::path taken =
        root / "cfg" / "errprobe" / ("errprobe.ini.tmp." + std::to_string(current_process_id())) / "x";
    std::filesystem::create_directories(taken);
    std::ofstream(taken.string()) << "x";

    auto open_file = [](const std::string& path) {
        File f;
        return f.open(path.c_str(), OpenMode::read);
    };
    auto new_file = [](const std::string& path) {
        File f;
        return f.create_new(path.c_str());
    };
    auto write_setting = [&](const std::string& config_home) {
        set_env("XDG_CONFIG_HOME", config_home.c_str());
        return user_setting_write(key, "n", "v");
    };
    auto start = [](const std::string& program) {
        const char* argv[] = {program.c_str(), nullptr};
        Process p;
        return p.spawn(argv, nullptr);
    };
    struct Meeting {
        const char* service;
        std::function<int()> call;
    };
    struct Cause {
        const char* cause;
        int want;
        std::vector<Meeting> meetings;
    };
    const Cause causes[] = {
        {"a folder on the path is a plain file (ENOTDIR)",
         kNotFound,
         {{"file", [&] { return open_file(plain + "/x"); }},
          {"setting", [&] { return write_setting(plain + "/cfg"); }},
          {"program", [&] { return start(plain + "/prog"); }}}},
        {"a name longer than the file system takes (ENAMETOOLONG)",
         kInvalid,
         {{"file", [&] { return open_file(too_long); }},
          {"setting", [&] { return write_setting(too_long); }},
          {"program", [&] { return start(too_long); }}}},
        {"the name is taken (EEXIST)",
         kExists,
         {{"file", [&] { return new_file(plain); }},
          {"setting", [&] { return write_setting((root / "cfg").string()); }}}},
    };
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_home = saved != nullptr ? saved : "";
    for (const Cause& c : causes) {
        SCOPED_TRACE(c.cause);
        for (const Meeting& m : c.meetings) {
            const int got = m.call();
            EXPECT_EQ(got, c.want) << m.service << ": " << error_name(got) << ", not " << error_name(c.want);
        }
    }
    set_env("XDG_CONFIG_HOME", saved != nullptr ? saved_home.c_str() : nullptr);
    std::filesystem::remove_all(root);
}
#endif

// ---- Clock --------------------------------------------------------------------------

TEST(Clock, SetterRecordsAndRejectsWhatWindowsRejects) {
    ASSERT_TRUE(clock_recording());
    clear_recorded_clock();
    LocalTime now{};
    local_time(&now);
    EXPECT_GE(now.year, 2000);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);

    struct Case {
        LocalTime t;
        bool valid;
    };
    // clang-format off
    const Case cases[] = {
        {{2024, 2, 29, 23, 59, 59, 999, 0}, true},   // leap day
        {{2000, 2, 29, 0, 0, 0, 0, 0}, true},        // divisible by 400
        {{1900, 2, 29, 0, 0, 0, 0, 0}, false},       // divisible by 100 only
        {{2023, 2, 29, 0, 0, 0, 0, 0}, false},
        {{2023, 4, 31, 0, 0, 0, 0, 0}, false},
        {{2023, 13, 1, 0, 0, 0, 0, 0}, false},
        {{2023, 0, 1, 0, 0, 0, 0, 0}, false},
        {{2023, 1, 0, 0, 0, 0, 0, 0}, false},
        {{2023, 1, 1, 24, 0, 0, 0, 0}, false},
        {{2023, 1, 1, 0, 60, 0, 0, 0}, false},
        {{2023, 1, 1, 0, 0, 60, 0, 0}, false},
        {{2023, 1, 1, 0, 0, 0, 1000, 0}, false},
        {{1600, 12, 31, 0, 0, 0, 0, 0}, false},
        {{1601, 1, 1, 0, 0, 0, 0, 0}, true},
        {{2023, 1, 1, 0, 0, 0, 0, 9}, true},         // day of week is ignored
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t.year << "-" << c.t.month << "-" << c.t.day << " " << c.t.hour << ":"
                                        << c.t.minute << ":" << c.t.second << "." << c.t.millisecond);
        clear_recorded_clock();
        LocalTime got{};
        EXPECT_EQ(set_local_time(c.t), c.valid ? kOk : kInvalid);
        ASSERT_EQ(recorded_clock(&got), c.valid);
        if (c.valid) {
            EXPECT_EQ(std::memcmp(&got, &c.t, sizeof got), 0);
        }
    }
}

TEST(Clock, RecordingComesFromTheEnvironmentAndTicksAdvance) {
    plat::Process child;
    set_env("CC_CLOCK_MODE", "record");
    ASSERT_EQ(plat_test::spawn_child(&child, "clock"), kOk);
    int code = -1;
    ASSERT_EQ(child.wait(60000, &code), kOk);
    EXPECT_EQ(code, 10);

    std::uint32_t t0 = tick_count();
    sleep_ms(60);
    std::uint32_t spent = tick_count() - t0;
    EXPECT_GE(spent, 10u);  // Wine's tick moves in steps of about 16 ms
    EXPECT_LT(spent, 10000u);
}

// ---- Files and paths ----------------------------------------------------------------

TEST(Files, OpenModesReadWriteAndDelete) {
    auto dir = plat_test::temp_folder("files");
    const std::string d = dir.string();
    const std::string path = d + "\\sub\\a.bin";  // backslashes are folders on both
    EXPECT_EQ(create_folder((d + "\\sub").c_str()), kOk);
    EXPECT_EQ(create_folder((d + "\\sub").c_str()), kExists);
    EXPECT_EQ(create_folder((d + "\\none\\deeper").c_str()), kNotFound);

    File f;
    EXPECT_EQ(f.open(path.c_str(), OpenMode::read), kNotFound);
    EXPECT_EQ(f.open(path.c_str(), OpenMode::read_write), kNotFound);  // never creates
    ASSERT_EQ(f.open(path.c_str(), OpenMode::create), kOk);
    EXPECT_EQ(f.open(path.c_str(), OpenMode::create), kInvalid);  // already open
    const char data[] = "0123456789";
    EXPECT_EQ(f.write(data, 10), 10);
    EXPECT_EQ(f.length(), 10);
    EXPECT_EQ(f.close(), kOk);

    ASSERT_EQ(f.open(path.c_str(), OpenMode::read_write), kOk);
    char buf[16] = {0};
    EXPECT_EQ(f.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f.read(buf, sizeof buf), 6);
    EXPECT_EQ(f.read(buf, sizeof buf), 0);  // end of file
    f.close();
    EXPECT_EQ(f.read(buf, 1), kInvalid);

    ASSERT_EQ(f.open(path.c_str(), OpenMode::create), kOk);  // truncates
    EXPECT_EQ(f.length(), 0);
    f.close();

    // A read-only file cannot be written or deleted, as on Windows (also for root).
    ASSERT_EQ(set_read_only(path.c_str(), true), kOk);
    EXPECT_EQ(f.open(path.c_str(), OpenMode::read_write), kAccess);
    EXPECT_EQ(delete_file(path.c_str()), kAccess);
    EXPECT_EQ(remove_path(path.c_str()), kAccess);
    ASSERT_EQ(f.open(path.c_str(), OpenMode::read), kOk);
    f.close();
    ASSERT_EQ(set_read_only(path.c_str(), false), kOk);
    EXPECT_EQ(set_read_only((d + "\\none").c_str(), true), kNotFound);

    EXPECT_EQ(delete_file((d + "\\sub").c_str()), kAccess);  // a folder is no file
    EXPECT_EQ(delete_file(path.c_str()), kOk);
    EXPECT_EQ(delete_file(path.c_str()), kNotFound);
    EXPECT_EQ(remove_path((d + "\\sub").c_str()), kOk);
    EXPECT_EQ(remove_path((d + "\\sub").c_str()), kNotFound);
    EXPECT_EQ(delete_file(""), kInvalid);
    std::filesystem::remove_all(dir);
}

// ReqErr.log is appended in the current folder, where someone may have put a link under its
// name: the append never goes through a link (its target stays as it was, a missing one is
// not made), and a new file is the user's alone.
TEST(Files, AppendNeverFollowsALinkAndMakesTheUsersFile) {
    const std::filesystem::path dir = plat_test::temp_folder("append");
    auto text = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string log = (dir / "ReqErr.log").string();
    EXPECT_EQ(append_file(log.c_str(), "ab", 2), kOk);
    EXPECT_EQ(append_file(log.c_str(), "cd", 2), kOk);
    EXPECT_EQ(text(log), "abcd");
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
#endif

    std::ofstream(dir / "target.txt") << "keep";
    const std::filesystem::path link = dir / "link.log", dangling = dir / "dangling.log";
    if (!plat_test::make_file_link(dir / "target.txt", link) ||
        !plat_test::make_file_link(dir / "missing.txt", dangling))
        GTEST_SKIP() << "this system makes no symbolic links here";
    EXPECT_EQ(append_file(link.string().c_str(), "x", 1), kNotPlain);
    EXPECT_EQ(text(dir / "target.txt"), "keep");
    EXPECT_EQ(append_file(dangling.string().c_str(), "x", 1), kNotPlain);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
#ifndef _WIN32
    // Nor into a FIFO: with no reader the append would wait for one for ever.
    const std::string fifo = (dir / "fifo.log").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // so this test cannot hang
    EXPECT_EQ(append_file(fifo.c_str(), "x", 1), kNotPlain);
    char c;
    EXPECT_LE(::read(reader, &c, 1), 0) << "nothing went into the FIFO";
    ::close(reader);
#endif
    std::filesystem::remove_all(dir);
}

// Each append goes to the file its path names at that moment, with the checks made for it,
// however the file was moved, removed or replaced since the last append, and from whichever
// current folder a relative path is read.
TEST(Files, EachAppendGoesToTheFileThePathNamesNow) {
    namespace fs = std::filesystem;
    const fs::path dir = plat_test::temp_folder("append-now");
    auto text = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const fs::path log = dir / "ReqErr.log";
    const std::string path = log.string();
    ASSERT_EQ(append_file(path.c_str(), "a", 1), kOk);
    fs::rename(log, dir / "old.log");  // moved away: a new file takes the next line
    ASSERT_EQ(append_file(path.c_str(), "b", 1), kOk);
    EXPECT_EQ(text(dir / "old.log"), "a");
    EXPECT_EQ(text(log), "b");
    fs::remove(log);
    ASSERT_EQ(append_file(path.c_str(), "c", 1), kOk);
    EXPECT_EQ(text(log), "c");
    ASSERT_EQ(set_read_only(path.c_str(), true), kOk);
    EXPECT_EQ(append_file(path.c_str(), "d", 1), kAccess);
    ASSERT_EQ(set_read_only(path.c_str(), false), kOk);
    ASSERT_EQ(append_file(path.c_str(), "e", 1), kOk);
    EXPECT_EQ(text(log), "ce");

    // A relative path is the current folder's, whichever that is now.
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    const fs::path was = fs::current_path();
    fs::current_path(dir / "one");
    ASSERT_EQ(append_file("ReqErr.log", "1", 1), kOk);
    fs::current_path(dir / "two");
    ASSERT_EQ(append_file("ReqErr.log", "2", 1), kOk);
    fs::current_path(was);
    EXPECT_EQ(text(dir / "one" / "ReqErr.log"), "1");
    EXPECT_EQ(text(dir / "two" / "ReqErr.log"), "2");

#ifndef _WIN32
    // Replaced by a link or a FIFO between two appends: neither is written.
    ASSERT_EQ(append_file(path.c_str(), "f", 1), kOk);
    std::ofstream(dir / "target.txt") << "keep";
    fs::remove(log);
    fs::create_symlink(dir / "target.txt", log);
    EXPECT_EQ(append_file(path.c_str(), "x", 1), kNotPlain);
    EXPECT_EQ(text(dir / "target.txt"), "keep");
    fs::remove(log);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(append_file(path.c_str(), "x", 1), kNotPlain);
    char c;
    EXPECT_LE(::read(reader, &c, 1), 0) << "nothing went into the FIFO";
    ::close(reader);
#endif
    fs::remove_all(dir);
}

// A photo to send is opened as what it is: a plain file below its folder, reached through no
// link; it is deleted afterwards only while it is still that file.
TEST(Files, PlainFilesAndTheirIdentity) {
    auto dir = plat_test::temp_folder("plain");
    const std::string d = dir.string();
    ASSERT_EQ(create_folder((d + "\\sub").c_str()), kOk);
    {
        File w;
        ASSERT_EQ(w.open((d + "\\sub\\p.jpg").c_str(), OpenMode::create), kOk);
        EXPECT_EQ(w.write("abcdef", 6), 6);
    }
    File f;
    ASSERT_EQ(f.open_plain(d.c_str(), "sub\\p.jpg", OpenMode::read_write), kOk);
    FileIdentity id;
    ASSERT_EQ(f.identity(&id), kOk);
    EXPECT_EQ(id.size, 6);
    char buf[8] = {};
    EXPECT_EQ(f.read(buf, 4), 4);
    EXPECT_EQ(f.rewind(), kOk);
    EXPECT_EQ(f.read(buf, 8), 6);  // from the first byte again
    f.close();

    EXPECT_EQ(f.open_plain(d.c_str(), "sub", OpenMode::read), kNotPlain);  // a folder
    EXPECT_EQ(f.open_plain(d.c_str(), "sub\\none.jpg", OpenMode::read), kNotFound);
    EXPECT_EQ(f.open_plain(d.c_str(), "sub\\p.jpg", OpenMode::create), kInvalid);
    ASSERT_EQ(set_read_only((d + "\\sub\\p.jpg").c_str(), true), kOk);
    EXPECT_EQ(f.open_plain(d.c_str(), "sub\\p.jpg", OpenMode::read_write), kAccess);
    ASSERT_EQ(set_read_only((d + "\\sub\\p.jpg").c_str(), false), kOk);
#ifndef _WIN32
    // Links, at the name or at a folder on the way, and FIFOs are refused before they are opened.
    std::filesystem::create_symlink(dir / "sub" / "p.jpg", dir / "link.jpg");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "linked");
    ASSERT_EQ(::mkfifo((dir / "fifo").string().c_str(), 0600), 0);
    const struct {
        const char* name;
        int deleted;  // what delete_file_if_same says: a link or FIFO at the name is another file
    } planted[] = {{"link.jpg", kChanged}, {"linked\\p.jpg", kNotPlain}, {"fifo", kChanged}};
    for (const auto& p : planted) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(f.open_plain(d.c_str(), p.name, OpenMode::read), kNotPlain);
        EXPECT_EQ(delete_file_if_same(d.c_str(), p.name, id), p.deleted);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "p.jpg"));
    // Nothing is made, renamed or removed through a linked folder either.
    EXPECT_EQ(f.create_new_plain(d.c_str(), "linked\\new.jpg"), kNotPlain);
    EXPECT_EQ(replace_file_plain(d.c_str(), "sub\\p.jpg", "linked\\q.jpg"), kNotPlain);
    EXPECT_EQ(replace_file_plain(d.c_str(), "linked\\p.jpg", "sub\\q.jpg"), kNotPlain);
    EXPECT_EQ(remove_file_plain(d.c_str(), "linked\\p.jpg"), kNotPlain);
    EXPECT_EQ(f.create_new_plain(d.c_str(), "link.jpg"), kExists);  // a link at the name is taken
    EXPECT_EQ(remove_file_plain(d.c_str(), "link.jpg"), kOk);       // the link goes, not its target
    EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "new.jpg"));
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "p.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "q.jpg"));
#endif
    // Made new, renamed over and removed in a subfolder, all by names below the folder.
    {
        File n;
        ASSERT_EQ(n.create_new_plain(d.c_str(), "sub\\n.jpg"), kOk);
        EXPECT_EQ(n.write("new", 3), 3);
        n.close();
        EXPECT_EQ(n.create_new_plain(d.c_str(), "sub\\n.jpg"), kExists);
        EXPECT_EQ(n.create_new_plain(d.c_str(), "none\\n.jpg"), kNotFound);
        EXPECT_EQ(replace_file_plain(d.c_str(), "sub\\n.jpg", "sub\\m.jpg"), kOk);
        File m;
        ASSERT_EQ(m.open_plain(d.c_str(), "sub\\m.jpg", OpenMode::read), kOk);
        char got[4] = {};
        EXPECT_EQ(m.read(got, 3), 3);
        EXPECT_STREQ(got, "new");
        m.close();
        EXPECT_EQ(remove_file_plain(d.c_str(), "sub\\m.jpg"), kOk);
        EXPECT_EQ(remove_file_plain(d.c_str(), "sub\\m.jpg"), kNotFound);
    }
    // Written anew meanwhile: another file now, and it stays.
    {
        File w;
        ASSERT_EQ(w.open((d + "\\sub\\p.jpg").c_str(), OpenMode::create), kOk);
        EXPECT_EQ(w.write("newer photo", 11), 11);
    }
    EXPECT_EQ(delete_file_if_same(d.c_str(), "sub\\p.jpg", id), kChanged);
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "p.jpg"));
    ASSERT_EQ(f.open_plain(d.c_str(), "sub\\p.jpg", OpenMode::read), kOk);
    ASSERT_EQ(f.identity(&id), kOk);
    f.close();
    EXPECT_EQ(delete_file_if_same(d.c_str(), "sub\\p.jpg", id), kOk);
    EXPECT_EQ(delete_file_if_same(d.c_str(), "sub\\p.jpg", id), kNotFound);
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// Files the system creates hold photos, captured frames and keys: a new file is 0600 and a
// new folder 0700; a file that exists keeps its mode when it is created anew.
TEST(Files, WhatStandsAtAPath) {
    const std::filesystem::path dir = plat_test::temp_folder("kinds");
    std::filesystem::create_directories(dir / "folder");
    { std::ofstream(dir / "file") << "x"; }
    struct Case {
        std::string path;
        PathKind kind;
    };
    std::vector<Case> cases = {
        {(dir / "folder").string(), PathKind::folder},
        {(dir / "file").string(), PathKind::file},
        {(dir / "none").string(), PathKind::missing},
        {(dir / "none" / "deeper").string(), PathKind::missing},
    };
#ifndef _WIN32
    // A link is told as one, wherever it leads, and not followed.
    std::filesystem::create_directory_symlink(dir / "folder", dir / "to-folder");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    cases.push_back({(dir / "to-folder").string(), PathKind::link});
    cases.push_back({(dir / "dangling").string(), PathKind::link});
#endif
    for (const Case& c : cases) {
        PathKind kind = PathKind::other;
        EXPECT_EQ(path_kind(c.path.c_str(), &kind), kOk) << c.path;
        EXPECT_EQ(kind, c.kind) << c.path;
    }
    PathKind kind;
    EXPECT_EQ(path_kind("", &kind), kInvalid);
    EXPECT_EQ(path_kind(dir.string().c_str(), nullptr), kInvalid);
    std::filesystem::remove_all(dir);
}

TEST(Files, NewFilesAndFoldersAreTheUsersAlone) {
    const std::filesystem::path dir = plat_test::temp_folder("modes");
    auto mode = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    const std::string sub = (dir / "sub").string(), file = (dir / "sub" / "photo.jpg").string();
    ASSERT_EQ(create_folder(sub.c_str()), kOk);
    EXPECT_EQ(mode(sub), 0700);
    File f;
    ASSERT_EQ(f.open(file.c_str(), OpenMode::create), kOk);
    f.close();
    EXPECT_EQ(mode(file), 0600);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(f.open(file.c_str(), OpenMode::create), kOk);
    f.close();
    EXPECT_EQ(mode(file), 0640);
    std::filesystem::remove_all(dir);
}
#endif

// Names that leave their folder, or that Windows reads as a device or another file: refused on
// every platform, since a data service chooses download names.
TEST(Paths, NamesThatLeaveTheirFolder) {
    struct Case {
        const char* name;
        bool leaves;
    };
    // clang-format off
    const Case cases[] = {
        {"photo.jpg", false}, {"sub\\photo.jpg", false}, {"sub/photo.jpg", false},
        {"a..b.jpg", false}, {".hidden", false}, {"sub\\.\\x", false},
        {"", true}, {"..", true}, {"..\\x", true}, {"../x", true}, {"sub\\..\\x", true},
        {"sub\\..", true}, {"\\x", true}, {"/x", true}, {"C:x", true}, {"c:\\x", true},
        {"x:stream", true}, {"...\\x", true}, {".. \\x", true}, {"sub\\. .\\x", true},
        // Device names in any segment, any case, with or without an extension.
        {"NUL", true}, {"nul.jpg", true}, {"COM1", true}, {"AUX.jpg", true}, {"con", true},
        {"Prn.tar.gz", true}, {"lpt9.jpg", true}, {"com0", true}, {"CONIN$", true},
        {"conout$.txt", true}, {"sub\\CON\\x.jpg", true}, {"sub/aux", true}, {"NUL .jpg", true},
        {"COM\xb9", true},
        {"console.jpg", false}, {"com10.jpg", false}, {"nul_photo.jpg", false}, {"x.con", false},
        {"lpt.jpg", false}, {"aux-1.jpg", false}, {"sub\\prn1\\x", false},
        // Characters Windows forbids in file names.
        {"a<b.jpg", true}, {"a>b", true}, {"a|b", true}, {"a?.jpg", true}, {"*.jpg", true},
        {"a\"b", true}, {"a\x01" "b", true}, {"tab\tname", true}, {"line\nbreak", true},
        {"sub\\x\x1f", true},
        // A segment that ends in a dot or a blank.
        {"photo.", true}, {"photo ", true}, {"sub.\\x", true}, {"sub \\x", true}, {"a.jpg.", true},
        {" lead.jpg", false}, {"a b.jpg", false}, {"\xb6\xc1.jpg", false},
        // A last segment that names the folder, not a file in it.
        {"sub\\", true}, {"sub/", true}, {"sub\\.", true}, {".", true},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(path_leaves_folder(c.name), c.leaves) << c.name;
    EXPECT_TRUE(path_leaves_folder(nullptr));
}

// A name as Windows opens it: the blanks and dots it ends in are dropped, nothing else.
TEST(Paths, NamesAsWindowsOpensThem) {
    struct Case {
        const char* name;
        std::size_t length;
    };
    // clang-format off
    const Case cases[] = {
        {"photo.jpg", 9}, {"photo.jpg   ", 9}, {"photo.jpg.", 9}, {"photo.jpg . .", 9}, {" a b ", 4},
        {"sub\\x.jpg ", 9}, {"sub. \\x", 7}, {"sub\\..", 4}, {". .", 0}, {"", 0}, {"x\t", 2},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(windows_name_length(c.name), c.length) << "'" << c.name << "'";
    EXPECT_EQ(windows_name_length(nullptr), 0u);
}

// Download names that a file browser acts on when it shows the folder, or that a click runs:
// refused on every platform, as Windows would read them (any case, trailing dots and blanks
// dropped), besides every name that leaves the folder.
TEST(Paths, DownloadNamesABrowserActsOnAreRefused) {
    struct Case {
        const char* name;
        bool refused;
    };
    // clang-format off
    const Case cases[] = {
        {"photo.jpg", false}, {"sub\\100234.JPG", false}, {"a.bmp", false}, {"face.png", false},
        {"x.exe.jpg", false}, {"desktop.ini.jpg", false}, {"mydesktop.ini", false}, {"lnk", false},
        {"x.lnk2", false}, {"x.~1-2.jpg", false}, {"x~1-2", false}, {"x.~a-1", false}, {"x.~1-", false},
        {"x.~-1", false}, {"x.tmp", false},
        // The folder's settings, which the browser reads to show it.
        {"desktop.ini", true}, {"Desktop.INI", true}, {"sub\\desktop.ini", true}, {"desktop.ini\\x.jpg", true},
        {"sub/DESKTOP.ini", true},
        // Shortcuts and shell files the browser follows for their icons, programs and scripts.
        {"x.lnk", true}, {"x.LNK", true}, {"x.url", true}, {"x.scf", true}, {"x.pif", true}, {"x.exe", true},
        {"x.com", true}, {"x.bat", true}, {"x.cmd", true}, {"x.vbs", true}, {"x.vbe", true}, {"x.js", true},
        {"x.jse", true}, {"x.wsf", true}, {"x.wsh", true}, {"x.hta", true}, {"x.cpl", true}, {"x.msi", true},
        {"x.msp", true}, {"x.scr", true}, {"x.ps1", true}, {"x.reg", true}, {"x.inf", true},
        {"x.library-ms", true}, {"x.searchConnector-ms", true}, {"x.SearchConnector-MS", true},
        {"photo.jpg.exe", true}, {"sub\\x.Lnk", true}, {"x.dll", true}, {"x.jar", true}, {"x.chm", true},
        {"x.{645FF040-5081-101B-9F08-00AA002F954E}", true}, {"x.{notes", true},
        // Data links, saved searches, themes, settings and ClickOnce files, web archives, notebooks
        // and disk images the shell mounts on a click.
        {"x.udl", true}, {"x.search-ms", true}, {"x.searchconnector-ms", true}, {"x.deskthemepack", true},
        {"x.themepack", true}, {"x.theme", true}, {"x.settingcontent-ms", true}, {"x.appref-ms", true},
        {"x.application", true}, {"x.gadget", true}, {"x.msc", true}, {"x.mht", true}, {"x.MHTML", true},
        {"x.website", true}, {"x.xbap", true}, {"x.jnlp", true}, {"x.one", true}, {"x.cdxml", true},
        {"x.pssc", true}, {"x.iso", true}, {"x.IMG", true}, {"x.vhd", true}, {"x.vhdx", true},
        {"x.jpg.iso", true}, {"x.iso.jpg", false}, {"x.image", false}, {"x.ones", false}, {"x.mhtm", false},
        // A folder with a class id for its extension is a shell folder, whichever segment it is.
        {"x.{645FF040-5081-101B-9F08-00AA002F954E}\\p.jpg", true}, {"a\\b.{20D04FE0-3AEA-1069-A2D8-08002B30309D}/p.jpg", true},
        {"X.{abc}/sub/p.jpg", true}, {"sub{1}\\p.jpg", false}, {"x.lnk\\p.jpg", false}, {"{1}\\p.jpg", false},
        // The form of a download's temporary file beside its final name.
        {"x.jpg.~123-4", true}, {"x.~1-2", true}, {".~77-0", true}, {"x.~-5-3", true}, {"sub\\face.jpg.~4321-17", true},
        // Left as Windows would keep them (and so refused anyway, as names that leave the folder).
        {"desktop.ini.", true}, {"x.lnk ", true}, {"x.exe. .", true},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(download_name_refused(c.name), c.refused) << c.name;
    EXPECT_TRUE(download_name_refused(nullptr));
    EXPECT_TRUE(download_name_refused("..\\x.jpg"));
}

TEST(Paths, NativeNamesAndTheWindowsDirectory) {
    char out[64];
    struct Case {
        const char* in;
        const char* posix;
        const char* windows;
    };
    // clang-format off
    const Case libs[] = {
        {"Ozmic.dll", "libOzmic.so", "Ozmic.dll"},
        {"3DES.dll", "lib3DES.so", "3DES.dll"},
        {"sub\\dir\\X.DLL", "sub/dir/libX.so", "sub\\dir\\X.DLL"},
    };
    // clang-format on
#ifdef _WIN32
    const bool posix = false;
#else
    const bool posix = true;
#endif
    for (const Case& c : libs) {
        ASSERT_GT(library_file_name(c.in, out, sizeof out), 0) << c.in;
        EXPECT_STREQ(out, posix ? c.posix : c.windows);
    }
    EXPECT_EQ(library_file_name("", out, sizeof out), kInvalid);
    EXPECT_EQ(library_file_name("Ozmic.dll", out, 5), kTooSmall);
    if (posix) {
        EXPECT_EQ(library_file_name("Ozmic", out, sizeof out), kInvalid);
    }

    ASSERT_EQ(native_path("a\\b/c", out, sizeof out), 5);
    EXPECT_STREQ(out, posix ? "a/b/c" : "a\\b/c");
    EXPECT_EQ(native_path("", out, sizeof out), kInvalid);
    EXPECT_EQ(native_path("abcdef", out, 6), kTooSmall);

    int n = windows_directory(out, sizeof out);
    ASSERT_GT(n, 0);
    EXPECT_NE(out[n - 1], '\\');
    EXPECT_EQ(windows_directory(out, 2), kTooSmall);
    if (posix) {
        set_env("WINDIR", "/tmp/win/");
        EXPECT_EQ(windows_directory(out, sizeof out), 8);
        EXPECT_STREQ(out, "/tmp/win");
        EXPECT_EQ(windows_directory_origin(), WindowsDirectoryOrigin::environment);
        set_env("WINDIR", nullptr);
        EXPECT_EQ(windows_directory(out, sizeof out), 4);
        EXPECT_STREQ(out, "/etc");
        EXPECT_EQ(windows_directory_origin(), WindowsDirectoryOrigin::fallback);
    } else {
        EXPECT_EQ(windows_directory_origin(), WindowsDirectoryOrigin::system);
    }
}

// ---- Libraries ----------------------------------------------------------------------

TEST(Library, LoadsByWindowsNameAndTellsWhatIsMissing) {
    Library lib;
    EXPECT_EQ(lib.symbol("plat_test_answer") == nullptr, true);
    EXPECT_EQ(lib.open("NoSuchLibrary.dll"), kNoLibrary);
    EXPECT_FALSE(lib.is_open());
    EXPECT_EQ(lib.open(""), kInvalid);
    ASSERT_EQ(lib.open("PlatTest.dll"), kOk);
    EXPECT_EQ(lib.open("PlatTest.dll"), kInvalid);  // one library per object
    int err = 1;
    auto answer = lib.function<int (*)()>("plat_test_answer", &err);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(err, kOk);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.symbol("no_such_export", &err), nullptr);
    EXPECT_EQ(err, kNoSymbol);
    Library moved(std::move(lib));
    EXPECT_FALSE(lib.is_open());
    EXPECT_TRUE(moved.is_open());
    moved.close();
    EXPECT_EQ(moved.symbol("plat_test_answer", &err), nullptr);
    EXPECT_EQ(err, kInvalid);
}

// A library already in the process is found by its Windows name without loading anything,
// and names its file: what a check of a terminal reports of the libraries it runs on.
TEST(Library, FindsALoadedLibraryAndItsFile) {
    Library probe;
    EXPECT_EQ(probe.open_loaded("PlatTest.dll"), kNotFound) << "not loaded yet: nothing is loaded to find it";
    EXPECT_FALSE(probe.is_open());
    char path[4096];
    EXPECT_EQ(probe.file_path(path, sizeof path), kInvalid);
    Library lib;
    ASSERT_EQ(lib.open("PlatTest.dll"), kOk);
    ASSERT_EQ(probe.open_loaded("PlatTest.dll"), kOk);
    auto answer = probe.function<int (*)()>("plat_test_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    const int n = probe.file_path(path, sizeof path);
    ASSERT_GT(n, 0);
    char file[64];
    ASSERT_GT(library_file_name("PlatTest.dll", file, sizeof file), 0);
    const std::string shown(path, static_cast<std::size_t>(n));
    EXPECT_EQ(std::filesystem::path(shown).filename().string(), file) << shown;
    EXPECT_TRUE(std::filesystem::path(shown).is_absolute()) << shown;
    EXPECT_EQ(probe.file_path(path, 4), kTooSmall);
    probe.close();  // the other handle keeps it loaded
    EXPECT_EQ(lib.function<int (*)()>("plat_test_answer")(), 42);
    EXPECT_EQ(probe.open_loaded("NoSuchLibrary.dll"), kNotFound);
    EXPECT_EQ(probe.open_loaded(""), kInvalid);
}

#ifndef _WIN32
// A package ships each library of ours under its SONAME alone ("libOzmic.so.1", no bare
// "libOzmic.so" link): a library found only under that name loads by its Windows name.
TEST(Library, LoadsTheVersionedNameAPackageShips) {
    char exe[4096];
    ASSERT_GT(executable_path(exe, sizeof exe), 0);
    const std::filesystem::path dir = plat_test::temp_folder("versioned");
    std::filesystem::copy_file(std::filesystem::path(exe).parent_path() / "libPlatTest.so",
                               dir / (std::string("libPlatTest.so.") + CC_VERSION_MAJOR));
    Library lib;
    EXPECT_EQ(lib.open((dir / "PlatTest.dll").c_str()), kOk);
    lib.close();
    std::filesystem::remove_all(dir);
}
#endif

// Where a Windows library is looked for: the loading module's folder, or an absolute path.
TEST(Library, PathBesideTheLoadingModule) {
    struct Case {
        const char* module;
        const char* name;
        std::size_t size;
        const char* path;  // null: refused
        // clang-format off
    } cases[] = {
        {"C:\\App\\Quenda.dll", "Ozmic.dll", 64, "C:\\App\\Ozmic.dll"},
        {"C:\\App\\Quenda.dll", "older\\Ozmic.dll", 64, "C:\\App\\older\\Ozmic.dll"},
        {"Z:/work/bin/reqtran.exe", "Quenda.dll", 64, "Z:/work/bin/Quenda.dll"},
        {"\\\\host\\share\\Tolvix.exe", "rf_carddll.dll", 64, "\\\\host\\share\\rf_carddll.dll"},
        {"C:\\App\\Quenda.dll", "D:\\Libs\\Ozmic.dll", 64, "D:\\Libs\\Ozmic.dll"},
        {"C:\\App\\Quenda.dll", "\\\\host\\Ozmic.dll", 64, "\\\\host\\Ozmic.dll"},
        {"C:\\App\\Quenda.dll", "C:Ozmic.dll", 64, nullptr},  // the drive's current directory
        {"C:\\App\\Quenda.dll", "", 64, nullptr},
        {"Quenda.dll", "Ozmic.dll", 64, nullptr},  // a module path without a folder
        {"C:\\App\\Quenda.dll", "Ozmic.dll", 16, nullptr},
        {"C:\\App\\Quenda.dll", "Ozmic.dll", 17, "C:\\App\\Ozmic.dll"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " + " + c.name + " in " + std::to_string(c.size));
        char out[64];
        std::memset(out, 'x', sizeof out);
        const std::size_t n = path_beside(c.module, c.name, out, c.size);
        if (c.path == nullptr) {
            EXPECT_EQ(n, 0u);
        } else {
            EXPECT_EQ(n, std::strlen(c.path));
            EXPECT_STREQ(out, c.path);
        }
    }
}
