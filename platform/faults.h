/*
 * Numbered fault points of the platform layer, for tests only. They exist in the test build
 * of the layer (cc_platform_faults, compiled with CC_FAULT_POINTS); the shipping build
 * (cc_platform) has none of them, and these functions are not defined there.
 *
 * Every countable call (the list below) counts itself while a fault is armed. arm(n,
 * persistent) makes the n-th countable call from now fail, and with `persistent` every later
 * one too. A failing call does nothing and returns the error value a real failure of that
 * call returns (socket calls also set what net_last_error() reports). A sweep arms n = 1,
 * 2, ... until a run sees fewer than n calls: then every call of the run has been failed once.
 *
 * Live handle counts: every socket, open File, SharedMemory view, NamedMutex and NamedEvent
 * handle the layer handed out and that has not been closed since. All of it is thread-safe.
 */
#ifndef CC_PLATFORM_FAULTS_H
#define CC_PLATFORM_FAULTS_H

/* The countable calls, in the order of their numbers; Call::<name> and call_name() come from
 * this list alone. A new fault point is one line here and CC_FAULT(<name>) at the call in
 * the shared code of the layer (platform/common_*.cpp, with the macros of
 * platform/common.h), where the input has been checked. */
#define CC_FAULT_CALLS(X)                                         \
    X(socket_create)   /* tcp_socket (tcp_listen's socket too) */ \
    X(socket_connect)  /* tcp_connect */                          \
    X(socket_send)     /* tcp_send */                             \
    X(socket_recv)     /* tcp_recv */                             \
    X(socket_wait)     /* wait_readable */                        \
    X(socket_shutdown) /* tcp_shutdown */                         \
    X(socket_listen)   /* tcp_listen */                           \
    X(socket_accept)   /* tcp_accept */                           \
    X(file_open)       /* File::open, File::create_new */         \
    X(file_read)       /* File::read */                           \
    X(file_write)      /* File::write */                          \
    X(file_length)     /* File::length */                         \
    X(file_delete)     /* delete_file */                          \
    X(file_remove)     /* remove_path */                          \
    X(file_append)     /* append_file */                          \
    X(file_rename)     /* replace_file */                         \
    X(folder_create)   /* create_folder */                        \
    X(shm_open)        /* SharedMemory::open */                   \
    X(mutex_create)    /* NamedMutex::create */                   \
    X(mutex_open)      /* NamedMutex::open */                     \
    X(mutex_lock)      /* NamedMutex::lock */                     \
    X(mutex_unlock)    /* NamedMutex::unlock */                   \
    X(event_create)    /* NamedEvent::create */

#include <cstdint>

namespace plat::faults {

enum class Call : int {
    none = 0,
#define CC_FAULT_CALL_ENUM(name) name,
    CC_FAULT_CALLS(CC_FAULT_CALL_ENUM)
#undef CC_FAULT_CALL_ENUM
        count_
};

/* "socket_send", ...; never null. */
const char* call_name(Call call);

/* Counting starts afresh; the n-th countable call from now fails (n >= 1), and every later
 * one too when persistent. */
void arm(unsigned n, bool persistent);
/* No call fails from now on; the count and the record of failures stay readable. */
void disarm();

/* Countable calls seen since the last arm(). */
unsigned calls_seen();
/* True once the n-th call has failed. */
bool fired();
/* The kind of the n-th call (Call::none until it came). */
Call first_failed();
/* True when a call of this kind failed since the last arm(). */
bool failed(Call call);

/* Connections made from now on (tcp_connect, on every thread) leave from this local
 * dotted IPv4 address, so that one test program can play several terminals, which a service
 * tells apart by address ("127.0.0.2"...; on Linux any 127.x.y.z is local, but a connection
 * leaves from 127.0.0.1 unless bound). Null or "": the system chooses, as in the shipping
 * build, which never binds. False for an address that is not dotted IPv4. */
bool set_connect_source(const char* address);

struct Handles {
    int sockets = 0;
    int files = 0;
    int shared_memory = 0;
    int mutexes = 0;
    int events = 0;
    bool operator==(const Handles&) const = default;
};
Handles live_handles();

/* Used by the layer itself (through the macros of platform/common.h). */
enum class Handle : int { socket, file, shared_memory, mutex, event, count_ };
bool should_fail(Call call);
void count_handle(Handle kind, int delta);
/* The address set_connect_source gave, in wire order; false when none is set. */
bool connect_source(std::uint32_t* network_order);

}  // namespace plat::faults

#endif
