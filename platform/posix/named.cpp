// Named mutex, shared memory and event on POSIX: each is a small file, "<kind>.<name>", in a
// folder of this user's alone, mapped whole, with a header that marks it ready once its
// creator has set it up. Files outlive their processes until remove_named_objects(); the
// system tolerates that: the journal counter is reset by every starting client anyway.
//
// The names are per user, as Windows keeps such names per session. They live in a folder
// that only this user can make (posix/object_folder.cpp says which). A robust mutex in a
// mapped file works at memory speed wherever the file lies, as a shm_open segment is a file
// in /dev/shm too. Should another user have made the folder first where that is possible
// (/dev/shm, for a user without a runtime or home folder), the folder is used only when it is
// a real folder (no link), this user's, and closed to everyone else; a file found in it only
// when it is a regular file (no link), this user's, 0600 and exactly the size its kind has.
// Anything else is refused with a reason on standard error, never mapped: a mutex in a file
// others can write can be held for ever, a counter set, and a file truncated under its
// mapping kills its user with SIGBUS.
#include "internal.h"
#include "posix/errors.h"
#include "posix/object_folder.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace plat::detail {
namespace {

using named::ObjectFolder;
using named::open_object_folder;
using named::say_why;

// Stored last by the creator, with release order: an opener that reads it sees the whole
// set-up. The bytes of the number spell "REDY", most significant first.
constexpr std::uint32_t kReady = 0x52454459u;
constexpr std::size_t kHeaderSize = 64;
constexpr unsigned kReadyWaitMs = 2000;  // a creator needs microseconds; this is the bound
constexpr int kAttempts = 3;             // a stale segment replaced, or one removed meanwhile
constexpr int kStale = 1;                // internal: never marked ready within the bound

struct SegmentHeader {
    std::atomic<std::uint32_t> ready;
    std::uint32_t kind;
    std::uint64_t payload_size;
};
static_assert(sizeof(SegmentHeader) <= kHeaderSize);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

enum Kind : std::uint32_t { kMutexKind = 1, kMemoryKind = 2, kEventKind = 3 };
const char* const kKindName[] = {"", "mutex", "shm", "event"};
constexpr std::size_t kMaxSegmentName = kMaxObjectName + 40;

std::uint64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

/* What a segment must be: its kind, its payload's size and its file name in the folder. */
struct SegmentPlan {
    SegmentPlan(Kind k, const char* object_name, std::size_t payload_size) : kind(k), payload(payload_size) {
        std::snprintf(name, sizeof name, "%s.%s", kKindName[kind], object_name);
    }
    std::size_t total() const { return kHeaderSize + payload; }

    Kind kind;
    std::size_t payload;
    char name[kMaxSegmentName];
};

/* A segment mapped whole and ready, with its identity (a name removed and made again is
 * another segment). */
struct Segment {
    void* base = nullptr;
    bool created = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

using InitFn = int (*)(void* payload, std::size_t size);

// A reason, formatted once, for a refusal's message.
struct Reason {
    __attribute__((format(printf, 2, 3))) explicit Reason(const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
    }
    char text[160];
};

// Says why a segment found at a name is not used: start-up then fails with this reason.
int refuse_segment(const ObjectFolder& dir, const SegmentPlan& plan, int err, const Reason& why) {
    say_why("named object %s/%s refused: %s; remove it, or have its owner remove it", dir.path, plan.name, why.text);
    return err;
}

// Says why the system would not do a step with the segment (error number e), in the words
// "named object <path> cannot be <step>: <why>".
int fail_segment(const ObjectFolder& dir, const SegmentPlan& plan, const char* step, int e) {
    const int err = errno_to_error(e);
    say_why("named object %s/%s cannot be %s: %s", dir.path, plan.name, step, std::strerror(e));
    return err;
}

// A segment found at the name, as fstat shows it: a regular file, this user's, 0600, and
// either of its kind's size or still 0 (a creator sizes its segment in one step, from 0 to
// the whole).
int check_found_segment(const ObjectFolder& dir, const SegmentPlan& plan, const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return refuse_segment(
            dir, plan, kAccess,
            Reason("it is not a regular file (file type %06lo)", static_cast<unsigned long>(st.st_mode & S_IFMT)));
    if (st.st_uid != ::geteuid())
        return refuse_segment(dir, plan, kAccess,
                              Reason("it belongs to uid %lu, not to this user (uid %lu)",
                                     static_cast<unsigned long>(st.st_uid), static_cast<unsigned long>(::geteuid())));
    if ((st.st_mode & 07777) != 0600)
        return refuse_segment(dir, plan, kAccess,
                              Reason("its mode is %04lo, not 0600", static_cast<unsigned long>(st.st_mode & 07777)));
    if (st.st_size != 0 && static_cast<std::size_t>(st.st_size) != plan.total())
        return refuse_segment(dir, plan, kInvalid,
                              Reason("it is %lu bytes, not %lu", static_cast<unsigned long>(st.st_size),
                                     static_cast<unsigned long>(plan.total())));
    return kOk;
}

// Makes the segment when nobody has: sized, set up by init and marked ready last, so that
// no opener uses it half made. kOk; kExists (something is there already); or the error.
int create_segment(const ObjectFolder& dir, const SegmentPlan& plan, InitFn init, Segment* out) {
    const int fd = ::openat(dir.fd, plan.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return kExists;
        const int e = errno;
        const int err = errno_to_error(e);
        say_why("named object %s/%s cannot be made: %s", dir.path, plan.name, std::strerror(e));
        return err;
    }
    void* base = MAP_FAILED;
    struct stat st;
    const char* step = nullptr;  // the one that failed, for the message
    // Exactly 0600 whatever the umask, so the next opener's check holds.
    if (::fchmod(fd, 0600) != 0) step = "made: its mode cannot be set";
    else if (::ftruncate(fd, static_cast<off_t>(plan.total())) != 0) step = "made: it cannot be sized";
    else if (::fstat(fd, &st) != 0) step = "made: it cannot be examined";
    else if ((base = ::mmap(nullptr, plan.total(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED)
        step = "mapped";
    const int e = errno;
    ::close(fd);
    if (step != nullptr) {
        ::unlinkat(dir.fd, plan.name, 0);
        return fail_segment(dir, plan, step, e);
    }
    auto* h = static_cast<SegmentHeader*>(base);
    h->kind = plan.kind;
    h->payload_size = plan.payload;
    const int err = init != nullptr ? init(static_cast<char*>(base) + kHeaderSize, plan.payload) : kOk;
    if (err != kOk) {
        ::munmap(base, plan.total());
        ::unlinkat(dir.fd, plan.name, 0);
        say_why("named object %s/%s cannot be made: what it holds cannot be set up", dir.path, plan.name);
        return err;
    }
    h->ready.store(kReady, std::memory_order_release);
    *out = Segment{base, true, st.st_dev, st.st_ino};
    return kOk;
}

// Maps a segment found sized and waits, until kReadyWaitMs after start, for its ready mark;
// then its header must name the kind and size asked for. kOk; kStale; or the refusal.
int map_when_ready(const ObjectFolder& dir, const SegmentPlan& plan, int fd, const struct stat& st, std::uint64_t start,
                   Segment* out) {
    void* base = ::mmap(nullptr, plan.total(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return fail_segment(dir, plan, "mapped", errno);
    auto* h = static_cast<SegmentHeader*>(base);
    while (h->ready.load(std::memory_order_acquire) != kReady && now_ms() - start < kReadyWaitMs) sleep_ms(1);
    if (h->ready.load(std::memory_order_acquire) != kReady) {
        ::munmap(base, plan.total());
        return kStale;
    }
    if (h->kind != plan.kind || h->payload_size != plan.payload) {
        const bool other_kind = h->kind != plan.kind;
        const unsigned long found = other_kind ? h->kind : static_cast<unsigned long>(h->payload_size);
        ::munmap(base, plan.total());
        return refuse_segment(dir, plan, kInvalid,
                              Reason("its header says kind or size %lu where %lu belongs", found,
                                     other_kind ? static_cast<unsigned long>(plan.kind) : plan.payload));
    }
    *out = Segment{base, false, st.st_dev, st.st_ino};
    return kOk;
}

// Uses a segment that someone else created, once its creator has sized it and marked it
// ready, bounded in time. kOk; kStale (its creator died half-way); or the refusal.
int wait_until_ready(const ObjectFolder& dir, const SegmentPlan& plan, int fd, Segment* out) {
    const std::uint64_t start = now_ms();
    for (;;) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return fail_segment(dir, plan, "examined", errno);
        if (int err = check_found_segment(dir, plan, st); err != kOk) return err;
        if (st.st_size != 0) return map_when_ready(dir, plan, fd, st, start, out);
        if (now_ms() - start >= kReadyWaitMs) return kStale;
        sleep_ms(1);
    }
}

// Opens what stands at the segment's name, never through a link, nor waiting on a FIFO.
// The descriptor; -1 with kNotFound in *err when nothing is there, else the refusal.
int open_found(const ObjectFolder& dir, const SegmentPlan& plan, int* err) {
    const int fd = ::openat(dir.fd, plan.name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int e = errno;
    if (e == ENOENT) *err = errno_to_error(e);
    else if (e == ELOOP) *err = refuse_segment(dir, plan, kAccess, Reason("it is a symbolic link"));
    else *err = refuse_segment(dir, plan, errno_to_error(e), Reason("it cannot be opened: %s", std::strerror(e)));
    return -1;
}

/* Creates (when allowed) or opens a segment and maps it whole, in the folder that it opens
 * into dir. One creator sets it up and marks it ready; the others wait for the mark. A
 * segment never marked ready (its creator died half-way) is replaced when creating is
 * allowed. */
int open_segment(const SegmentPlan& plan, bool may_create, InitFn init, ObjectFolder& dir, Segment* out) {
    if (const int err = open_object_folder(may_create, &dir); err != kOk) return err;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (may_create) {
            const int err = create_segment(dir, plan, init, out);
            if (err != kExists) return err;
        }
        int err = kOk;
        const int fd = open_found(dir, plan, &err);
        if (fd < 0) {
            if (err == kNotFound && may_create) continue;  // removed meanwhile: create it
            return err;
        }
        err = wait_until_ready(dir, plan, fd, out);
        ::close(fd);
        if (err != kStale) return err;
        if (!may_create) {
            say_why(
                "named object %s/%s not opened: it was never set up within %u ms (its creator may have died "
                "half-way); the next start-up that creates it replaces it",
                dir.path, plan.name, kReadyWaitMs);
            return kIo;
        }
        ::unlinkat(dir.fd, plan.name, 0);  // start afresh
    }
    say_why("named object %s/%s not opened: it was half made, or removed, at each of %d attempts", dir.path, plan.name,
            kAttempts);
    return kIo;
}

int init_mutex(void* payload, std::size_t) {
    auto* m = static_cast<pthread_mutex_t*>(payload);
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return kIo;
    int r = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (r == 0) r = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (r == 0) r = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (r == 0) r = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    return r == 0 ? kOk : kIo;
}

/* A mutex segment stays mapped, at one address, until the process ends: the kernel finds
 * a dead thread's robust mutexes through that address, so unmapping one while it might be
 * held would leave it locked for good. A segment mapped again (the same identity) gets the
 * first mapping. The table is bounded: a process that has mapped kMaxNamedMutexes different
 * mutexes is refused another one. */
struct MappedMutex {
    dev_t dev;
    ino_t ino;
    void* base;
};
std::mutex g_mapped_lock;
MappedMutex g_mapped[kMaxNamedMutexes];
std::size_t g_mapped_count = 0;

// The one mapping of this mutex segment in the process, in *handle. kOk; kIo (table full).
int keep_mutex_mapping(const ObjectFolder& dir, const SegmentPlan& plan, const Segment& seg, void** handle) {
    std::lock_guard<std::mutex> hold(g_mapped_lock);
    for (std::size_t i = 0; i < g_mapped_count; ++i) {
        if (g_mapped[i].dev == seg.dev && g_mapped[i].ino == seg.ino) {
            ::munmap(seg.base, plan.total());
            *handle = g_mapped[i].base;
            return kOk;
        }
    }
    if (g_mapped_count == kMaxNamedMutexes) {
        // Nobody can hold it through this mapping yet, so it may go.
        ::munmap(seg.base, plan.total());
        say_why("named object %s/%s not opened: this process has %lu mutexes mapped already", dir.path, plan.name,
                static_cast<unsigned long>(kMaxNamedMutexes));
        return kIo;
    }
    g_mapped[g_mapped_count++] = MappedMutex{seg.dev, seg.ino, seg.base};
    *handle = seg.base;
    return kOk;
}

int open_mutex(const char* name, bool may_create, void** handle) {
    const SegmentPlan plan(kMutexKind, name, sizeof(pthread_mutex_t));
    ObjectFolder dir;
    Segment seg;
    const int err = open_segment(plan, may_create, may_create ? init_mutex : nullptr, dir, &seg);
    return err == kOk ? keep_mutex_mapping(dir, plan, seg, handle) : err;
}

pthread_mutex_t* mutex_of(void* base) {
    return reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(base) + kHeaderSize);
}

}  // namespace

/* ---- NamedMutex ---- */

int backend_mutex_create(const char* name, void** handle) { return open_mutex(name, true, handle); }

int backend_mutex_open(const char* name, void** handle) { return open_mutex(name, false, handle); }

int backend_mutex_lock(void* handle, unsigned timeout_ms, bool* recovered) {
    pthread_mutex_t* m = mutex_of(handle);
    int r;
    if (timeout_ms == kWaitForever) {
        r = pthread_mutex_lock(m);
    } else if (timeout_ms == 0) {
        // A try: no clock is read, so a free mutex costs what a plain lock costs.
        r = pthread_mutex_trylock(m);
        if (r == EBUSY) r = ETIMEDOUT;
    } else {
        struct timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeout_ms / 1000;
        deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer does not see pthread_mutex_clocklock: a lock it missed makes the
        // unlock look wrong. Under it the wait is tries a millisecond apart, which it sees.
        for (;;) {
            r = pthread_mutex_trylock(m);
            if (r != EBUSY) break;
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
                r = ETIMEDOUT;
                break;
            }
            const struct timespec pause = {0, 1000000L};
            nanosleep(&pause, nullptr);
        }
#else
        r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
#endif
    }
    if (r == EOWNERDEAD) {
        // The holder died: the data it guarded is as it left it; the lock is ours.
        pthread_mutex_consistent(m);
        if (recovered != nullptr) *recovered = true;
        return kOk;
    }
    if (r == 0) return kOk;
    if (r == ETIMEDOUT) {
        clear_os_error();
        return kTimedOut;
    }
    return errno_to_error(r);
}

int backend_mutex_unlock(void* handle) {
    int r = pthread_mutex_unlock(mutex_of(handle));
    if (r == 0) return kOk;
    return errno_to_error(r);  // EPERM: this thread does not hold it
}

void backend_mutex_close(void*) {}  // the mapping stays (see keep_mutex_mapping)

/* ---- SharedMemory ---- */

int backend_shm_open(const char* name, std::size_t size, void** handle, void** data, bool* created) {
    // ftruncate of a new segment zero-fills it.
    ObjectFolder dir;
    Segment seg;
    const int err = open_segment(SegmentPlan(kMemoryKind, name, size), true, nullptr, dir, &seg);
    if (err != kOk) return err;
    *handle = seg.base;
    *data = static_cast<char*>(seg.base) + kHeaderSize;
    *created = seg.created;
    return kOk;
}

void backend_shm_close(void* handle, void*, std::size_t size) { ::munmap(handle, kHeaderSize + size); }

/* ---- NamedEvent ---- */

int backend_event_create(const char* name, void** handle) {
    ObjectFolder dir;
    Segment seg;
    const int err = open_segment(SegmentPlan(kEventKind, name, 0), true, nullptr, dir, &seg);
    if (err == kOk) *handle = seg.base;
    return err;
}

void backend_event_close(void* handle) { ::munmap(handle, kHeaderSize); }

int backend_remove_named_objects(const char* name) {
    ObjectFolder dir;
    const int err = open_object_folder(false, &dir);
    if (err != kOk) return err == kNotFound ? kOk : err;
    for (Kind k : {kMutexKind, kMemoryKind, kEventKind}) ::unlinkat(dir.fd, SegmentPlan(k, name, 0).name, 0);
    return kOk;
}

}  // namespace plat::detail
