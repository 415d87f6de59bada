/*
 * Numbered fault points of the platform layer, for tests only. They exist in the test build
 * of the layer (cc_platform_faults, compiled with CC_FAULT_POINTS); the shipping build
 * (cc_platform) has none of them, and these functions are not defined there.
 *
 * Every countable call (below) counts itself while a fault is armed. arm(n, persistent)
 * makes the n-th countable call from now fail, and with `persistent` every later one too.
 * A failing call does nothing and returns the error value a real failure of that call
 * returns (socket calls also set what net_last_error() reports). A sweep arms n = 1, 2, ...
 * until a run sees fewer than n calls: then every call of the run has been failed once.
 *
 * Countable calls: socket create, connect, send, recv, wait_readable, shutdown, listen,
 * accept; File open (create_new too), read, write, length; delete_file, remove_path,
 * append_file, replace_file, create_folder; SharedMemory open; NamedMutex create, open, lock, unlock; NamedEvent create.
 *
 * Live handle counts: every socket, open File, SharedMemory view, NamedMutex and NamedEvent
 * handle the layer handed out and that has not been closed since. All of it is thread-safe.
 */
#ifndef CC_PLATFORM_FAULTS_H
#define CC_PLATFORM_FAULTS_H

namespace plat::faults {

enum class Call : int {
    none = 0,
    socket_create, socket_connect, socket_send, socket_recv, socket_wait, socket_shutdown,
    socket_listen, socket_accept,
    file_open, file_read, file_write, file_length, file_delete, file_remove, file_append,
    file_rename, folder_create,
    shm_open, mutex_create, mutex_open, mutex_lock, mutex_unlock, event_create,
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

struct Handles {
    int sockets = 0;
    int files = 0;
    int shared_memory = 0;
    int mutexes = 0;
    int events = 0;
    bool operator==(const Handles&) const = default;
};
Handles live_handles();

/* Used by the layer itself (through the macros of platform/internal.h). */
enum class Handle : int { socket, file, shared_memory, mutex, event, count_ };
bool should_fail(Call call);
void count_handle(Handle kind, int delta);

}  // namespace plat::faults

#endif
