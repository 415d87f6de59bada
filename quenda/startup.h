/* The process-wide state of the library and its one-time start-up: the Ozmic binding, the
 * machine-wide named objects, the static and session keys, and the configuration. */
#ifndef QUENDA_STARTUP_H
#define QUENDA_STARTUP_H

#include <atomic>
#include <cstdint>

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
    plat::NamedMutex journal_mutex;
    plat::SharedMemory counter_block;  // bytes 0..3: JournalCounter
    plat::NamedEvent wait_event;
    plat::NamedMutex key_mutex;
    char static_key[17];
    char session_key[17];
    char work_date[8];  // guarded by journal_mutex; empty until a sign-on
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
/* Fails (-1) only when the session-key mutex cannot be taken. */
int InitStaticKey();
int StartSockets();

/* Copies of the session key are taken and replaced under the session-key mutex. */
void GetSessionKey(char out[17]);
/* Exactly the first 16 bytes. False when the mutex could not be taken; the key is set
 * anyway: a torn copy elsewhere only shows as a key mismatch, which a sign-on mends. */
bool SetSessionKey(const char* key);
/* True once a sign-on gave this process a session key other than the static key. */
bool SignedOn();

/* Holds a named mutex for a scope (waiting without limit). When the mutex cannot be taken
 * (the system refuses the wait), held() is false and the scope decides: the session key is
 * copied anyway (only this process's copy is at stake), while the machine-wide journal
 * counter is neither handed out nor written unguarded, as that could hand out a number twice.
 * An unlock the system refuses leaves nothing to undo: it is not retried. */
class NamedLock {
public:
    explicit NamedLock(plat::NamedMutex& m) : m_(m), held_(m.lock() == plat::kOk) {}
    bool held() const { return held_; }
    ~NamedLock() {
        if (held_) m_.unlock();
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    plat::NamedMutex& m_;
    bool held_;
};

/* Named objects the library shares across processes. */
extern const char* const kJournalMutexName;
extern const char* const kCounterBlockName;
extern const char* const kWaitEventName;
extern const char* const kKeyMutexName;

}  // namespace quenda

#endif
