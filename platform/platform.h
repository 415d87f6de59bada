/*
 * The platform layer: the few operating system services the campus card client needs,
 * behind one header. Two backends implement it (platform/win32, platform/posix); code
 * outside platform/ includes no <windows.h> or POSIX header for these services.
 *
 * Conventions:
 *  - Functions that can fail return an int: 0 (kOk) or one of the negative error values
 *    below. Both backends report the same value for the same cause.
 *  - Texts are zero-terminated bytes; outputs go to caller buffers with their size, and
 *    nothing here allocates from the heap in the paths a transaction takes.
 *  - Paths are written the Windows way; the POSIX backend turns each backslash into '/'.
 *  - Named objects (mutex, shared memory, event) are machine-wide. A name is 1 to 127
 *    bytes and holds no '/' or '\'. On POSIX they are per user, as Windows keeps them per
 *    session: files of mode 0600 in a folder (mode 0700) that only the user can make: in
 *    $XDG_RUNTIME_DIR, else /run/user/<euid>, else the home folder, else (a user with none
 *    of them) /dev/shm (posix/object_folder.h says when each); processes of a user that see
 *    different folders do not share them. A folder or file there that is a link, another
 *    user's, open to others, or (a file) of the wrong type or size is never used: the call
 *    fails with kAccess or kInvalid and says why on standard error. The files
 *    outlive the processes that use them until remove_named_objects() is called; the system
 *    tolerates that (a starting client resets the counter it keeps in shared memory).
 */
#ifndef CC_PLATFORM_H
#define CC_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include "platform/beside.h"
#include "platform/copytext.h"
#include "platform/files.h"
#include "platform/localtime.h"
#include "platform/securewipe.h"

namespace plat {

/* ---- Error values ----------------------------------------------------------------- */

constexpr int kOk = 0;         /* success */
constexpr int kInvalid = -1;   /* bad argument: null, empty, too long, malformed, out of range */
constexpr int kNotFound = -2;  /* no such file, folder, setting or named object */
constexpr int kNoLibrary = -3; /* the library cannot be loaded */
constexpr int kNoSymbol = -4;  /* the library is loaded but lacks the export */
constexpr int kWrongType = -5; /* the setting exists but does not hold a text */
constexpr int kTimedOut = -6;  /* a wait or a socket time-out expired (10060, ETIMEDOUT, EAGAIN) */
constexpr int kRefused = -7;   /* the peer refused the connection */
constexpr int kClosed = -8;    /* the connection was reset or is no longer usable */
constexpr int kAccess = -9;    /* permission denied, read-only, locked, or not the owner */
constexpr int kExists = -10;   /* the file or folder exists already */
constexpr int kTooSmall = -11; /* the output buffer cannot hold the result */
constexpr int kIo = -12;       /* any other system failure */
constexpr int kNotPlain = -13; /* not a plain file: a link, a folder, a FIFO or a device */
constexpr int kChanged = -14;  /* another file stands at the path now */

/* A short English name of an error value ("timed out"); never null. */
const char* error_name(int err);

/* The system's own account of the last failure a system call gave the layer on this thread:
 * its number (errno, GetLastError or WSAGetLastError; 0 when it gave none, as a failed
 * library load on POSIX) and its text, zero-terminated in text (cut to size - 1; "" when
 * no call has failed). Returns the number. */
long last_os_error(char* text, std::size_t size);
/* Forgets it: a caller about to report a failure of its next call clears it first. */
void clear_os_error();

/* ---- Libraries ---------------------------------------------------------------------- */

/* A library loaded by its Windows file name ("Ozmic.dll"). On POSIX the name is mapped
 * ("Ozmic.dll" -> "libOzmic.so", "sub\X.dll" -> "sub/libX.so"); the name with the
 * project's SONAME version ("libOzmic.so.1", what a package ships) is tried first, then the
 * bare one. Each is searched the dlopen way (LD_LIBRARY_PATH, the loading object's
 * RUNPATH, the system's folders), then in the folder of the running program, as Windows
 * looks there too. Closing unloads it.
 * On Windows a name is looked for where a site installs a library (platform/win32/
 * load_beside.h): the folder of the module that opens it (the program, or the library this
 * layer is linked into), the program's folder, the system folder, the Windows folder; a
 * relative name with folders below each, an absolute path as it is. Never the current
 * directory or PATH, where the system's own search would take a library of that name. */
class Library {
public:
    Library() = default;
    ~Library() { close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Library& operator=(Library&& other) noexcept;

    /* kOk; kInvalid (empty name, or one already open); kNoLibrary (missing or unloadable).
     * `search`, when given, says which file was loaded (or found and not loaded) and where
     * the library was looked for. */
    int open(const char* windows_name, LibrarySearch* search = nullptr);
    /* Opens a library only when this process has loaded it already (whoever loaded it),
     * found by its Windows file name (on POSIX by the mapped names, with or without the
     * project's SONAME version, among the loaded objects' file names); nothing is loaded.
     * kOk; kInvalid; kNotFound. */
    int open_loaded(const char* windows_name);
    /* The full path of the open library's file. Its length; kInvalid (none open);
     * kTooSmall; kIo. */
    int file_path(char* out, std::size_t size) const;
    /* The export's address, or null; *err (when given) gets kOk, kNoSymbol or kInvalid. */
    void* symbol(const char* name, int* err = nullptr) const;
    /* The export as a function pointer type F, or null. */
    template <class F>
    F function(const char* name, int* err = nullptr) const {
        return reinterpret_cast<F>(symbol(name, err));
    }
    bool is_open() const { return handle_ != nullptr; }
    /* Unloads the library; nothing happens when none is open. */
    void close();
    /* Forgets the library without unloading it (it stays until the process ends). */
    void release() { handle_ = nullptr; }

private:
    void* handle_ = nullptr;
};

/* The file name the backend loads for a Windows library name: the name itself on Windows,
 * the mapped name on POSIX. Returns its length, kInvalid (empty, or no ".dll" ending on
 * POSIX) or kTooSmall. */
int library_file_name(const char* windows_name, char* out, std::size_t size);

/* The paths at which a module whose file is `module_file` looks for library `windows_name`,
 * in the order it looks: on Windows in each folder of its search (Library), as Ozmic looks
 * for 3DES.dll; on POSIX beside it alone (its RUNPATH), before the loader's own search. */
struct LibraryPaths {
    int count = 0;
    char path[4][1024];
};
void library_search_paths(const char* module_file, const char* windows_name, LibraryPaths* out);

/* ---- Named mutex --------------------------------------------------------------------- */

constexpr unsigned kWaitForever = 0xFFFFFFFFu;
constexpr std::size_t kMaxNamedMutexes = 256; /* per process, POSIX only (see NamedMutex) */

/* A mutex shared by all threads of all processes that open the same name. Recursive in the
 * owning thread, like a Windows mutex. When a holder ends (thread or process) without
 * unlocking, the next lock() acquires it and reports the recovery. On POSIX a process keeps
 * each mutex it used mapped until it ends, and at most kMaxNamedMutexes different ones:
 * create() or open() of one more fails with kIo and says so on standard error. */
class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex() { close(); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    /* Opens the mutex when it exists, else creates it, not owned.
     * kOk; kInvalid (bad name, or already open); kAccess; kIo. */
    int create(const char* name);
    /* Opens an existing mutex only. kOk; kNotFound; kInvalid; kAccess; kIo. */
    int open(const char* name);
    /* Waits up to timeout_ms (kWaitForever: no limit; 0: only tries) and takes the mutex.
     * kOk (taken; *recovered, when given, tells whether a dead holder left it);
     * kTimedOut; kInvalid (not open); kIo. A failure leaves last_os_error saying what the
     * system said of it, or nothing: the lock needs no clear_os_error before it, so a lock
     * that succeeds touches no error slot. */
    int lock(unsigned timeout_ms = kWaitForever, bool* recovered = nullptr);
    /* kOk; kAccess (this thread does not hold it); kInvalid (not open). */
    int unlock();
    bool is_open() const { return handle_ != nullptr; }
    /* Closes this object's handle (does not unlock). On POSIX the mapping itself stays
     * until the process ends, so a holder's death can always be detected. */
    void close();

private:
    void* handle_ = nullptr;
};

/* ---- Named shared memory ------------------------------------------------------------- */

/* A block of memory shared by all processes that open the same name; zero-filled when new. */
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory() { close(); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    /* Creates the block of `size` bytes (1 to 65536), or opens it when it exists, and maps
     * it read-write. kOk; kInvalid (bad name or size, or already open; also an existing
     * block smaller than size); kAccess; kIo. */
    int open(const char* name, std::size_t size);
    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    /* True when open() made the block rather than finding it. */
    bool created() const { return created_; }
    /* Unmaps the view and closes the handle. */
    void close();

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    void* handle_ = nullptr;
    bool created_ = false;
};

/* ---- Named event --------------------------------------------------------------------- */

/* An auto-reset event, created not signalled. Nothing in the system waits on it; it only
 * exists under its name (on POSIX a named object nothing waits on). */
class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent() { close(); }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    /* Creates the event, or opens it when it exists. kOk; kInvalid; kAccess; kIo. */
    int create(const char* name);
    bool is_open() const { return handle_ != nullptr; }
    void close();

private:
    void* handle_ = nullptr;
};

/* POSIX: unlinks the mutex, shared memory and event of this name, so the next open starts
 * afresh (tests clean up with it). Windows: nothing to do, the objects go with their
 * last handle. kOk (also when nothing was there); kInvalid; kAccess (POSIX: the folder of
 * the objects is refused, see above). */
int remove_named_objects(const char* name);

/* ---- Private profile (INI) files --------------------------------------------------- */

/* Reads a text key the way GetPrivateProfileStringA does: section and key compared without
 * regard to case, blanks around them and the value trimmed, one pair of surrounding quotes
 * stripped, the first match used. When the file, section or key is missing, `def` (null
 * reads as "") is copied with trailing blanks removed. The text is cut to size - 1 bytes.
 * Returns the number of bytes written before the terminating zero; 0 when size is 0. */
std::size_t profile_string(const char* path, const char* section, const char* key, const char* def, char* out,
                           std::size_t size);

/* Reads an integer key the way GetPrivateProfileIntA does: `def` when the file, section or
 * key is missing or the value is empty; otherwise the leading number of the value (an
 * optional sign, then "0x" hexadecimal, "0o" octal, "0b" binary or decimal digits; 0 when
 * there are none), wrapping at 32 bits. */
int profile_int(const char* path, const char* section, const char* key, int def);

/* ---- Windows directory --------------------------------------------------------------- */

/* The Windows directory (POSIX: $WINDIR, or "/etc" when unset or empty), without a
 * trailing separator unless it is a root. Returns its length, or kTooSmall. */
int windows_directory(char* out, std::size_t size);

/* Where windows_directory() takes its folder from: the system (Windows), $WINDIR (POSIX,
 * set and not empty) or "/etc" (POSIX, $WINDIR unset or empty), so a missing file can be
 * explained. */
enum class WindowsDirectoryOrigin { system, environment, fallback };
WindowsDirectoryOrigin windows_directory_origin();

/* ---- Clock --------------------------------------------------------------------------- */

/* The clock reads and sets a LocalTime (platform/localtime.h). */

/* The current local time. */
void local_time(LocalTime* out);

/* Sets the machine's local clock, or, in recording mode, only records `t` as the last
 * requested time. Values are checked the same way in both modes. kOk; kInvalid (a field
 * out of range, e.g. month 13, day 0, 30 February); kAccess (no privilege); kIo. */
int set_local_time(const LocalTime& t);

/* Recording mode: on when CC_CLOCK_MODE=record is in the environment at the first clock
 * call, or after set_clock_recording(true). Tests and the demo run in it. */
void set_clock_recording(bool on);
bool clock_recording();
/* The last time recorded by set_local_time in recording mode: true and *out filled, or
 * false when none has been recorded since the start or the last clear. */
bool recorded_clock(LocalTime* out);
void clear_recorded_clock();

/* Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount. */
std::uint32_t tick_count();

/* ---- TCP sockets (IPv4) ------------------------------------------------------------ */

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

enum class Shut { receive = 0, send = 1, both = 2 };

/* Starts the socket layer (Windows: WSAStartup 2.0; POSIX: nothing). kOk; kIo. Safe to
 * call more than once. */
int net_start();

/* Creates a blocking IPv4 stream socket in *out (kNoSocket on failure). kOk; kInvalid; kIo. */
int tcp_socket(Socket* out);

/* True when text is a dotted-decimal IPv4 address as tcp_connect takes it: "a.b.c.d", each
 * part 1 to 3 digits and at most 255, nothing before or after. */
bool is_dotted_ipv4(const char* text);

/* Connects, blocking, to a dotted-decimal address ("a.b.c.d", each part 0 to 255; host
 * names are never resolved) and port, giving up after timeout_ms (kWaitForever: only the
 * system's own connect time-out applies). A refusing port fails at once. The socket stays
 * blocking. kOk; kInvalid (not a dotted address, or port 0); kRefused; kTimedOut (the time
 * ran out: the socket is then of no further use); kIo. */
int tcp_connect(Socket s, const char* address, std::uint16_t port, unsigned timeout_ms = kWaitForever);

/* Sets the receive or send time-out in milliseconds (0: none). kOk; kInvalid; kIo. */
int set_recv_timeout(Socket s, unsigned ms);
int set_send_timeout(Socket s, unsigned ms);

/* How a bounded exchange begins: tcp_connect within timeout_ms (1 or more; kWaitForever:
 * unbounded), then, once connected, set_send_timeout and set_recv_timeout to io_timeout_ms.
 * The results of tcp_connect (and kIo when a time-out cannot be set). The same as the three
 * calls, in fewer system calls where the system allows: Linux bounds a blocking connect by
 * the send time-out, three calls where the three above take eight. */
int tcp_connect_bounded(Socket s, const char* address, std::uint16_t port, unsigned timeout_ms, unsigned io_timeout_ms);

/* One send or receive call. Returns the bytes moved (0 from tcp_recv: the peer closed its
 * side), or kTimedOut, kClosed, kInvalid, kIo. Sending to a closed peer never raises a
 * signal. A count above INT_MAX is cut to INT_MAX. */
std::ptrdiff_t tcp_send(Socket s, const void* data, std::size_t count);
std::ptrdiff_t tcp_recv(Socket s, void* buffer, std::size_t count);

/* Waits until s is readable (data, end of stream, or an error to fetch), at most
 * timeout_ms (kWaitForever: no limit). 1 readable; 0 time-out expired; kInvalid; kIo. */
int wait_readable(Socket s, unsigned timeout_ms);

/* Shuts down one or both directions. kOk; kInvalid; kClosed (not connected); kIo. */
int tcp_shutdown(Socket s, Shut how);

/* Closes the socket and sets *s to kNoSocket; nothing happens for kNoSocket. */
void tcp_close(Socket* s);

/* Creates a listening socket bound to a dotted-decimal address (null: 127.0.0.1) and
 * port (0: the system picks one; see tcp_local_port). kOk; kInvalid; kExists (address
 * in use); kAccess; kIo. */
int tcp_listen(Socket* out, const char* address, std::uint16_t port, int backlog);

/* The local port a socket is bound to. kOk; kInvalid; kIo. */
int tcp_local_port(Socket s, std::uint16_t* port);

/* Accepts one connection, blocking (use wait_readable first to bound the wait).
 * kOk; kInvalid; kIo. */
int tcp_accept(Socket listener, Socket* out);

/* The dotted-decimal IPv4 address of a connected socket's peer ("127.0.0.1"), zero-terminated
 * in out, which holds at least 16 bytes. kOk; kInvalid; kClosed (not connected); kIo. */
int tcp_peer_address(Socket s, char* out, std::size_t size);

/* The error value of the last failed socket call of this thread (kOk when none). */
int net_last_error();

/* Closes its socket when it goes out of scope. */
class SocketGuard {
public:
    explicit SocketGuard(Socket s = kNoSocket) : s_(s) {}
    ~SocketGuard() { tcp_close(&s_); }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    Socket get() const { return s_; }
    Socket* ptr() { return &s_; }
    Socket release() {
        Socket s = s_;
        s_ = kNoSocket;
        return s;
    }
    /* Closes the socket held and holds s instead. */
    void reset(Socket s = kNoSocket) {
        tcp_close(&s_);
        s_ = s;
    }

private:
    Socket s_;
};

/* ---- User settings (Tolvix) ---------------------------------------------------------- */

/* Text values under a key of the current user, e.g. key "\software\Tolvix\" and value
 * names "interval:" and "port:". Windows: the registry under HKEY_CURRENT_USER. POSIX: the
 * file $XDG_CONFIG_HOME/<last key part, lower case>/<the same>.ini (~/.config when unset),
 * one value per line, written whole through a temporary file.
 * A value name is 1 to 255 bytes without '=', '[', ']', CR or LF; a value has no CR or LF. */

/* Reads a text value. kOk; kNotFound (no key or no value); kWrongType (not a text);
 * kTooSmall (cut to size - 1 bytes); kInvalid. */
int user_setting_read(const char* key, const char* name, char* out, std::size_t size);
/* Writes a text value, creating the key when missing. kOk; kInvalid; kAccess; kIo. */
int user_setting_write(const char* key, const char* name, const char* value);
/* Writes a 32-bit number value (for tests of the wrong-type path and tools). */
int user_setting_write_number(const char* key, const char* name, std::uint32_t value);
/* Deletes the key and its values. kOk (also when missing); kInvalid; kAccess; kIo. */
int user_setting_remove_key(const char* key);

/* ---- Terminal text (tools) ------------------------------------------------------------ */

/* The system's texts are GB2312 (the log, the reasons, the service's texts). Converts one for
 * the terminal that standard output goes to: on POSIX into the character set of the locale
 * (LC_ALL, LC_CTYPE, LANG) unless that reads GB2312 already (GB2312, GBK, GB18030) or is
 * plain ASCII (the C locale), where the bytes are left as they are; on Windows into the
 * console's output code page when standard output is a console and that is not 936. A
 * byte that is no GB2312 text becomes \xHH; a character the terminal's set lacks, '?'.
 * Returns the length written (cut to size - 1, zero-terminated), or kInvalid when the
 * text is to be written as it is. */
int terminal_text(const char* gb2312, char* out, std::size_t size);

/* ---- Processes and environment (tests, tools) --------------------------------------- */

/* A child process started from a program path and arguments. */
class Process {
public:
    Process() = default;
    ~Process(); /* kills and reaps a child still running */
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    /* Starts argv[0] with argv (null-terminated); its standard output goes to
     * stdout_path when given (created or truncated). kOk; kInvalid; kNotFound; kIo. */
    int spawn(const char* const argv[], const char* stdout_path = nullptr);
    /* Waits up to timeout_ms for the end. kOk (*exit_code set when given); kTimedOut;
     * kInvalid (no child). */
    int wait(unsigned timeout_ms, int* exit_code = nullptr);
    /* Ends the child at once, as a crash would (no clean-up in the child). kOk; kInvalid. */
    int kill();
    bool running() const { return handle_ != 0; }
    int id() const { return pid_; }

private:
    std::intptr_t handle_ = 0;
    int pid_ = 0;
};

/* The id of this process. */
int current_process_id();

/* The full path of the running program. Returns its length, or kTooSmall, kIo. */
int executable_path(char* out, std::size_t size);

/* The process's current folder, as the system names it. Returns its length, or kTooSmall,
 * kIo. */
int current_folder(char* out, std::size_t size);

/* Hands a text to a debugger (Windows: OutputDebugStringA); nothing on POSIX. */
void debug_text(const char* text);

/* Sets (value non-null) or removes an environment variable of this process, seen by
 * getenv and inherited by children. kOk; kInvalid; kIo. */
int set_env(const char* name, const char* value);

/* Sleeps about ms milliseconds. */
void sleep_ms(unsigned ms);

}  // namespace plat

#endif
