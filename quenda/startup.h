/* The process-wide state of the library and its one-time start-up: the Ozmic binding, the
 * machine-wide named objects, the static key, the configuration, and the place of the
 * session state (session.h reads and writes it). */
#ifndef QUENDA_STARTUP_H
#define QUENDA_STARTUP_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "deadline.h"
#include "key_text.h"
#include "ozmic.h"
#include "platform/platform.h"
#include "str8583.h"

namespace quenda {

/* Ozmic's exports, bound at run time by name; their types come from its public header. */
using PackProcFn = decltype(&::PackProc);
using RetPackProcFn = decltype(&::RetPackProc);
using UnPackProcFn = decltype(&::UnPackProc);
using UnRetPackProcFn = decltype(&::UnRetPackProc);
using Init8583Fn = decltype(&::Init8583);
using CheckKeySyncFn = decltype(&::CheckKeySync);
using EnpasswordFn = decltype(&::enpassword);
using CreateStaticKeyFn = decltype(&::CreateStaticKey);

struct OzmicBinding {
    PackProcFn PackProc = nullptr;
    RetPackProcFn RetPackProc = nullptr;
    UnPackProcFn UnPackProc = nullptr;
    UnRetPackProcFn UnRetPackProc = nullptr;
    Init8583Fn Init8583 = nullptr;
    CheckKeySyncFn CheckKeySync = nullptr;
    EnpasswordFn enpassword = nullptr;
    CreateStaticKeyFn CreateStaticKey = nullptr;
    char file[1024] = {};  // the file bound, as the system names it
};

/* Loads the library by its Windows file name (plat::Library: on Windows from this library's
 * folder, the program's, the system folder or the Windows folder) and resolves the eight
 * exports in their order. 0; -1 when it cannot be loaded; -2 at the first export missing
 * (the library stays loaded, the exports resolved so far stay bound). The library is never
 * unloaded; out->file says which file it is. A failure's reason names the library's file and
 * what the system said, or the export; a library found nowhere, where it was looked for; one
 * found that does not load, the 3DES.dll it loads at its start when that is in none of the
 * places it looks, with what the system said of it. */
int BindOzmic(const char* windows_name, OzmicBinding* out);

/* How Zennor.ini is written, as its first bytes show. */
enum class IniEncoding { ansi, utf8_bom, utf16le, utf16be };

/* What is wrong with Zennor.ini, one bit each. The values in force stay what the profile
 * functions read (a missing file, section or key gives its default); these only say why a
 * call may fail, in its reason, ReqErr.log and reqtran --check (settings_check.cpp). */
enum ConfigProblem : unsigned {
    kIniUnreadable = 1u << 0,    // there, but cannot be opened (ini_error says why)
    kIniUtf8Bom = 1u << 1,       // begins with a UTF-8 byte order mark
    kIniUtf16 = 1u << 2,         // UTF-16 text
    kIniNoSend = 1u << 3,        // [SEND] gives neither IP nor PORT: 127.0.0.1:33333 hold
    kIniBadPort = 1u << 4,       // [SEND] PORT is read as no port from 1 to 65535
    kIniPortNotPlain = 1u << 5,  // [SEND] PORT holds more than a decimal number (read as one)
    kIniEmptyIp = 1u << 6,       // [SEND] IP is given empty
};

/* The keys of Zennor.ini, in the order they are read. */
enum ConfigKey { kKeySendIp, kKeySendPort, kKeyTerminalIp, kKeyTerminalCode, kKeyServicePath, kConfigKeys };
struct ConfigKeyName {
    const char* section;
    const char* key;
};
extern const ConfigKeyName kConfigKeyNames[kConfigKeys];

/* What Zennor.ini says, with the defaults for what it does not. */
struct Config {
    char server_address[64];
    int server_port;
    char terminal_address[64];
    char terminal_code[5];
    char service_folder[128];
    char upload_folder[256];
    char download_folder[256];
    char ini_path[300];  // the Zennor.ini read, or looked for
    bool ini_found;      // false: every value is its default
    // What tells a wrong setting from a right one (settings_check.cpp).
    plat::WindowsDirectoryOrigin ini_origin;  // why ini_path is where it is
    int ini_error;                            // why it could not be opened (plat error), or kOk
    IniEncoding ini_encoding;
    bool given[kConfigKeys];  // the file gives the key (else its default holds)
    char port_text[64];       // [SEND] PORT as written, when given
    unsigned problems;        // ConfigProblem bits
};

/* Reads <Windows directory>\Zennor.ini; a missing file, section or key gives its default. */
void ReadConfig(Config* out);

/* Whether the file is there and readable, and how it is written (ini_found, ini_error,
 * ini_encoding); then, once the keys are read, what is wrong with them (problems). */
void ExamineConfigFile(const char* path, Config* config);
void JudgeConfig(Config* config);

/* The Zennor.ini note that ends every failure's reason: the file in force and what is wrong
 * with it, or that none was found (where it was looked for) and the defaults held. */
void FormatConfigNote(const Config& config, char* out, std::size_t size);

struct State {
    OzmicBinding ozmic;
    plat::NamedMutex journal_mutex;    // guards the machine's JournalCounter
    plat::SharedMemory counter_block;  // bytes 0..3: JournalCounter
    plat::NamedEvent wait_event;
    /* Made at start-up under its name, as every terminal on the machine makes it, but never
     * taken: what it was for, the session key, is this process's alone, and a lock of the
     * process guards it, which no other process can hold. */
    plat::NamedMutex key_mutex;
    KeyText static_key;   // derived at start-up, then only read
    std::mutex key_lock;  // guards session_key (session.cpp)
    KeyText session_key;
    std::mutex work_date_lock;  // guards work_date, which is this process's alone too
    char work_date[8];          // empty until a sign-on
    Config config;
};

/* The one state of this process. */
State& state();

/* Runs the start-up steps once; a failed start-up runs again on the next call. 0 or -1. */
int InitOnce();

namespace detail {
extern std::atomic<bool> g_initialised;  // set once every start-up step succeeded
int StartOrSayWhy();
}  // namespace detail

/* True once the start-up succeeded; inline, as every exported call asks first. */
inline bool Initialised() { return detail::g_initialised.load(std::memory_order_acquire); }
/* Quenda_Init: 0 when started (now or earlier), -1 when start-up failed, with the
 * start-up's reason as this thread's reason. */
inline int Init() { return Initialised() ? 0 : detail::StartOrSayWhy(); }

int LoadPackLibrary();
int CreateSyncObjects();
/* Derives the static key and makes it the session key (session.h); cannot fail. */
int InitStaticKey();
int StartSockets();

/* The longest the start-up waits for the journal mutex to reset the counter: a holder keeps
 * it for a few bytes' copy. One that keeps it longer (a process stopped while it held it)
 * only leaves the counter as it is, which withholds a fresh base but no uniqueness; the
 * calls that need the mutex wait for it within their deadline and fail with the reason. */
constexpr unsigned kStartupJournalWaitMs = 1000;

/* Holds a named mutex for a scope, waiting a bounded time: it tries first, and only when
 * another holder has it waits for the rest of the time (a free mutex costs one try). When
 * it cannot be taken, held() is false and error() says why: kTimedOut when a holder kept
 * it all that time, else the system's refusal. The scope decides: the machine-wide journal
 * counter is neither handed out nor written unguarded, as that could hand out a number
 * twice. An unlock the system refuses leaves nothing to undo: it is not retried. */
class NamedLock {
public:
    /* Waits at most until the deadline. */
    NamedLock(plat::NamedMutex& m, const Deadline& deadline) : m_(m) {
        err_ = m.lock(0);
        if (err_ == plat::kTimedOut) {
            if (const unsigned left = deadline.remaining(); left > 0) err_ = m.lock(left);
        }
    }
    /* Waits at most timeout_ms (0: only tries). */
    NamedLock(plat::NamedMutex& m, unsigned timeout_ms) : m_(m) {
        err_ = m.lock(0);
        if (err_ == plat::kTimedOut && timeout_ms > 0) err_ = m.lock(timeout_ms);
    }
    bool held() const { return err_ == plat::kOk; }
    int error() const { return err_; }
    ~NamedLock() {
        if (held()) m_.unlock();
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    plat::NamedMutex& m_;
    int err_;
};

/* Named objects the library shares across processes. */
extern const char* const kJournalMutexName;
extern const char* const kCounterBlockName;
extern const char* const kWaitEventName;
extern const char* const kKeyMutexName;

}  // namespace quenda

#endif
