// Named mutex, shared memory and event, across threads and processes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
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
        ASSERT_EQ(plat_test::spawn_child(&c, "count " + gm.name + " " + gs.name + " " +
                                                 std::to_string(kRounds)),
                  kOk);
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
// /dev/shm is open to every local user: what stands at a name is used only when it is this
// user's own segment, 0600, of exactly its size; anything else fails the open with a reason.
namespace {

// The segment file of a named object of this kind ("mutex", "shm", "event"), as it lies in
// /dev/shm; empty when there is none.
std::string segment_file(const char* kind, const std::string& name) {
    const std::string tail = std::string(".") + kind + "." + name;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string f = e.path().filename().string();
        if (f.rfind("cc.", 0) == 0 && f.size() > tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0)
            return e.path().string();
    }
    return "";
}

}  // namespace

TEST(NamedObjects, SegmentsOfOthersOrOfTheWrongModeOrSizeAreRefused) {
    enum Tamper { owner, mode_0666, mode_0640, grown, cut };
    struct Case { const char* kind; Tamper tamper; int expect; };
    const Case cases[] = {
        {"shm", owner, kAccess},   {"shm", mode_0666, kAccess},   {"shm", mode_0640, kAccess},
        {"shm", grown, kInvalid},  {"shm", cut, kInvalid},
        {"mutex", owner, kAccess}, {"mutex", mode_0666, kAccess}, {"mutex", grown, kInvalid},
        {"event", owner, kAccess}, {"event", mode_0666, kAccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " tamper " + std::to_string(c.tamper));
        NameGuard g(unique("planted"));
        const std::string kind = c.kind;
        auto open = [&] {
            if (kind == "shm") {
                SharedMemory m;
                return m.open(g.name.c_str(), 256);
            }
            if (kind == "mutex") {
                NamedMutex m;
                return m.create(g.name.c_str());
            }
            NamedEvent e;
            return e.create(g.name.c_str());
        };
        ASSERT_EQ(open(), kOk);  // made as this user makes it, then changed under its name
        const std::string file = segment_file(c.kind, g.name);
        ASSERT_FALSE(file.empty());
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        switch (c.tamper) {
        case owner: ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0); break;  // another user's
        case mode_0666: ASSERT_EQ(::chmod(file.c_str(), 0666), 0); break;
        case mode_0640: ASSERT_EQ(::chmod(file.c_str(), 0640), 0); break;
        case grown: ASSERT_EQ(::truncate(file.c_str(), st.st_size + 4096), 0); break;
        case cut: ASSERT_EQ(::truncate(file.c_str(), 64), 0); break;
        }
        EXPECT_EQ(open(), c.expect);
        if (kind == "mutex") {
            NamedMutex m;
            EXPECT_EQ(m.open(g.name.c_str()), c.expect);
        }
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << "a refused segment is left for its owner";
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
