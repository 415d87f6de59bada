// Named mutex, shared memory and event on POSIX: each is a small shm_open segment,
// "/cc.<euid>.<kind>.<name>", with a header that marks it ready once its creator has set it
// up. Segments outlive their processes until remove_named_objects(); the system tolerates
// that: the journal counter is reset by every starting client anyway.
//
// The names are per user, as Windows keeps such names per session, and /dev/shm is open to
// every local user: a segment found at a name is used only when this user owns it, with
// mode 0600 and exactly the size its kind has. Anything else (planted by another user,
// widened, cut short or grown) is refused with a reason on standard error, never mapped: a
// mutex in a segment others can write can be held for ever, a counter set, and a segment
// truncated under its mapping kills its user with SIGBUS.
#include "internal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace plat {
namespace {

constexpr std::uint32_t kReady = 0x52454459u;  // "READ" in spirit: set last by the creator
constexpr std::size_t kHeaderSize = 64;
constexpr unsigned kReadyWaitMs = 2000;  // a creator needs microseconds; this is the bound

struct SegmentHeader {
    std::atomic<std::uint32_t> ready;
    std::uint32_t kind;
    std::uint64_t payload_size;
};
static_assert(sizeof(SegmentHeader) <= kHeaderSize);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

enum Kind : std::uint32_t { kMutexKind = 1, kMemoryKind = 2, kEventKind = 3 };
const char* const kKindName[] = {"", "mutex", "shm", "event"};
constexpr std::size_t kMaxSegmentName = detail::kMaxObjectName + 40;

struct MutexSegment {
    SegmentHeader header;
    char pad[kHeaderSize - sizeof(SegmentHeader)];
    pthread_mutex_t mutex;
};

int errno_to_error(int e) {
    switch (e) {
    case ENOENT: return kNotFound;
    case EACCES: case EPERM: return kAccess;
    case ENAMETOOLONG: case EINVAL: return kInvalid;
    default: return kIo;
    }
}

void segment_name(Kind kind, const char* name, char* out, std::size_t size) {
    std::snprintf(out, size, "/cc.%lu.%s.%s", static_cast<unsigned long>(::geteuid()), kKindName[kind], name);
}

// Says why a segment found at a name is not used: start-up then fails with this reason.
int refuse_segment(const char* sname, int err, const char* fmt, unsigned long found, unsigned long wanted) {
    char why[160];
    std::snprintf(why, sizeof why, fmt, found, wanted);
    std::fprintf(stderr, "named object /dev/shm%s refused: %s; remove it, or have its owner remove it\n", sname, why);
    return err;
}

// The owner and the mode of a segment that someone else created. kOk when they are this
// user's and 0600.
int check_owner_and_mode(const char* sname, const struct stat& st) {
    if (st.st_uid != ::geteuid())
        return refuse_segment(sname, kAccess, "it belongs to uid %lu, not to this user (uid %lu)",
                              static_cast<unsigned long>(st.st_uid), static_cast<unsigned long>(::geteuid()));
    if ((st.st_mode & 07777) != 0600)
        return refuse_segment(sname, kAccess, "its mode is %04lo, not %04lo",
                              static_cast<unsigned long>(st.st_mode & 07777), 0600ul);
    return kOk;
}

std::uint64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

using InitFn = int (*)(void* payload, std::size_t size);

/* Creates (when allowed) or opens a segment; maps header + payload. One creator sets it
 * up and marks it ready; the others wait for the mark, bounded. A segment never marked
 * ready (its creator died half-way) is replaced. */
int open_segment(Kind kind, const char* name, std::size_t payload, bool may_create,
                 InitFn init, void** base_out, bool* created_out, struct stat* id_out = nullptr) {
    char sname[kMaxSegmentName];
    segment_name(kind, name, sname, sizeof sname);
    const std::size_t total = kHeaderSize + payload;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = -1;
        if (may_create) {
            fd = ::shm_open(sname, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                void* base = MAP_FAILED;
                // Exactly 0600 whatever the umask, so the next opener's check holds.
                if (::fchmod(fd, 0600) == 0 && ::ftruncate(fd, static_cast<off_t>(total)) == 0)
                    base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                int e = errno;
                if (id_out != nullptr && base != MAP_FAILED) ::fstat(fd, id_out);
                ::close(fd);
                if (base == MAP_FAILED) {
                    ::shm_unlink(sname);
                    return errno_to_error(e);
                }
                auto* h = static_cast<SegmentHeader*>(base);
                h->kind = kind;
                h->payload_size = payload;
                int err = init != nullptr ? init(static_cast<char*>(base) + kHeaderSize, payload) : kOk;
                if (err != kOk) {
                    ::munmap(base, total);
                    ::shm_unlink(sname);
                    return err;
                }
                h->ready.store(kReady, std::memory_order_release);
                *base_out = base;
                if (created_out != nullptr) *created_out = true;
                return kOk;
            }
            if (errno != EEXIST) return errno_to_error(errno);
        }
        fd = ::shm_open(sname, O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ENOENT && may_create) continue;  // removed meanwhile: create it
            return errno_to_error(errno);
        }
        // Wait until the creator has sized and marked the segment.
        const std::uint64_t start = now_ms();
        void* base = MAP_FAILED;
        bool stale = false;
        for (;;) {
            struct stat st;
            if (::fstat(fd, &st) != 0) {
                int e = errno;
                ::close(fd);
                return errno_to_error(e);
            }
            if (int err = check_owner_and_mode(sname, st); err != kOk) {
                ::close(fd);
                return err;
            }
            // A creator sizes its segment in one step, from 0 to the whole: any other size
            // is not one of ours.
            if (st.st_size != 0 && static_cast<std::size_t>(st.st_size) != total) {
                ::close(fd);
                return refuse_segment(sname, kInvalid, "it is %lu bytes, not %lu",
                                      static_cast<unsigned long>(st.st_size), static_cast<unsigned long>(total));
            }
            if (st.st_size != 0) {
                base = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE,
                              MAP_SHARED, fd, 0);
                if (base == MAP_FAILED) {
                    int e = errno;
                    ::close(fd);
                    return errno_to_error(e);
                }
                auto* h = static_cast<SegmentHeader*>(base);
                while (h->ready.load(std::memory_order_acquire) != kReady &&
                       now_ms() - start < kReadyWaitMs)
                    sleep_ms(1);
                if (h->ready.load(std::memory_order_acquire) == kReady) {
                    if (h->kind != kind || h->payload_size != payload) {
                        const unsigned long found = h->kind != kind ? h->kind : h->payload_size;
                        ::munmap(base, total);
                        ::close(fd);
                        return refuse_segment(sname, kInvalid,
                                              "its header says kind or size %lu where %lu belongs", found,
                                              h->kind != kind ? static_cast<unsigned long>(kind) : payload);
                    }
                    break;
                }
                ::munmap(base, static_cast<std::size_t>(st.st_size));
                base = MAP_FAILED;
                stale = true;
                break;
            }
            if (now_ms() - start >= kReadyWaitMs) {
                stale = true;
                break;
            }
            sleep_ms(1);
        }
        if (!stale && id_out != nullptr) ::fstat(fd, id_out);
        ::close(fd);
        if (!stale) {
            *base_out = base;
            if (created_out != nullptr) *created_out = false;
            return kOk;
        }
        if (!may_create) return kIo;
        ::shm_unlink(sname);  // its creator died before finishing; start afresh
    }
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

constexpr std::size_t kMutexPayload = sizeof(pthread_mutex_t);

/* A mutex segment stays mapped, at one address, until the process ends: the kernel finds
 * a dead thread's robust mutexes through that address, so unmapping one while it might be
 * held would leave it locked for good. Segments are told apart by inode, so a name that
 * was removed and made again gets a fresh mapping. */
struct MappedMutex {
    dev_t dev;
    ino_t ino;
    void* base;
};
std::mutex g_mapped_lock;
MappedMutex g_mapped[256];
std::size_t g_mapped_count = 0;

void* share_mutex_mapping(void* base, const struct stat& id) {
    std::lock_guard<std::mutex> hold(g_mapped_lock);
    for (std::size_t i = 0; i < g_mapped_count; ++i) {
        if (g_mapped[i].dev == id.st_dev && g_mapped[i].ino == id.st_ino) {
            ::munmap(base, kHeaderSize + sizeof(pthread_mutex_t));
            return g_mapped[i].base;
        }
    }
    if (g_mapped_count < sizeof g_mapped / sizeof g_mapped[0])
        g_mapped[g_mapped_count++] = MappedMutex{id.st_dev, id.st_ino, base};
    return base;
}

pthread_mutex_t* mutex_of(void* base) {
    return reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(base) + kHeaderSize);
}

}  // namespace

/* ---- NamedMutex ---- */

int NamedMutex::create(const char* name) {
    if (handle_ != nullptr || !detail::valid_object_name(name)) return kInvalid;
    if (CC_FAULT(mutex_create)) return kIo;
    struct stat id;
    int err = open_segment(kMutexKind, name, kMutexPayload, true, init_mutex, &handle_, nullptr, &id);
    if (err == kOk) {
        handle_ = share_mutex_mapping(handle_, id);
        CC_HANDLE(mutex, +1);
    }
    return err;
}

int NamedMutex::open(const char* name) {
    if (handle_ != nullptr || !detail::valid_object_name(name)) return kInvalid;
    if (CC_FAULT(mutex_open)) return kIo;
    struct stat id;
    int err = open_segment(kMutexKind, name, kMutexPayload, false, nullptr, &handle_, nullptr, &id);
    if (err == kOk) {
        handle_ = share_mutex_mapping(handle_, id);
        CC_HANDLE(mutex, +1);
    }
    return err;
}

int NamedMutex::lock(unsigned timeout_ms, bool* recovered) {
    if (recovered != nullptr) *recovered = false;
    if (handle_ == nullptr) return kInvalid;
    if (CC_FAULT(mutex_lock)) return kIo;
    pthread_mutex_t* m = mutex_of(handle_);
    int r;
    if (timeout_ms == kWaitForever) {
        r = pthread_mutex_lock(m);
    } else {
        struct timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeout_ms / 1000;
        deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
    }
    if (r == EOWNERDEAD) {
        // The holder died: the data it guarded is as it left it; the lock is ours.
        pthread_mutex_consistent(m);
        if (recovered != nullptr) *recovered = true;
        return kOk;
    }
    if (r == 0) return kOk;
    if (r == ETIMEDOUT) return kTimedOut;
    return kIo;
}

int NamedMutex::unlock() {
    if (handle_ == nullptr) return kInvalid;
    if (CC_FAULT(mutex_unlock)) return kIo;
    int r = pthread_mutex_unlock(mutex_of(handle_));
    if (r == 0) return kOk;
    return r == EPERM ? kAccess : kIo;
}

void NamedMutex::close() {
    if (handle_ != nullptr) CC_HANDLE(mutex, -1);
    handle_ = nullptr;  // the mapping stays (see share_mutex_mapping)
}

/* ---- SharedMemory ---- */

int SharedMemory::open(const char* name, std::size_t size) {
    if (handle_ != nullptr || !detail::valid_object_name(name) || size == 0 || size > 65536)
        return kInvalid;
    if (CC_FAULT(shm_open)) return kIo;
    // ftruncate of a new segment zero-fills it.
    int err = open_segment(kMemoryKind, name, size, true, nullptr, &handle_, &created_);
    if (err != kOk) return err;
    CC_HANDLE(shared_memory, +1);
    data_ = static_cast<char*>(handle_) + kHeaderSize;
    size_ = size;
    return kOk;
}

void SharedMemory::close() {
    if (handle_ != nullptr) {
        ::munmap(handle_, kHeaderSize + size_);
        CC_HANDLE(shared_memory, -1);
    }
    handle_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    created_ = false;
}

/* ---- NamedEvent ---- */

int NamedEvent::create(const char* name) {
    if (handle_ != nullptr || !detail::valid_object_name(name)) return kInvalid;
    if (CC_FAULT(event_create)) return kIo;
    int err = open_segment(kEventKind, name, 0, true, nullptr, &handle_, nullptr);
    if (err == kOk) CC_HANDLE(event, +1);
    return err;
}

void NamedEvent::close() {
    if (handle_ != nullptr) {
        ::munmap(handle_, kHeaderSize);
        CC_HANDLE(event, -1);
    }
    handle_ = nullptr;
}

int remove_named_objects(const char* name) {
    if (!detail::valid_object_name(name)) return kInvalid;
    for (Kind k : {kMutexKind, kMemoryKind, kEventKind}) {
        char sname[kMaxSegmentName];
        segment_name(k, name, sname, sizeof sname);
        ::shm_unlink(sname);
    }
    return kOk;
}

}  // namespace plat
