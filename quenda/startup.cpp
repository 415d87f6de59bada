#include "startup.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "keymaterial.h"
#include "platform/beside.h"
#include "call_reason.h"
#include "session.h"

namespace quenda {

std::atomic<bool> detail::g_initialised{false};

const char* const kJournalMutexName = "MAC_GET_JOURNAL_MUTEX_NAME_DEFINE_2003";
const char* const kCounterBlockName = "REQ_TRAN_GET_JourNAL_MAPNAME_2002_30_123";
const char* const kWaitEventName = "WAIT_TIME_SLEEP_EVENT_2003_02_19_12_13";
const char* const kKeyMutexName = "PACK_MUTEX_RUN_ONLY_2003_02_19_14_41";

namespace {

constexpr std::size_t kCounterBlockSize = 256;

std::mutex g_init_mutex;  // concurrent first calls run the start-up once

// Starts the state's lifetime on first use, so the attach hook may run before other
// static objects of the library are constructed; never destroyed (nothing is released).
alignas(State) unsigned char g_state_storage[sizeof(State)];

State* MakeState() {
    State* s = new (g_state_storage) State();
    std::memset(s->work_date, 0, sizeof s->work_date);
    std::memset(&s->config, 0, sizeof s->config);
    return s;
}

}  // namespace

// Every call reaches the state several times: a local static's guard is one load once it
// is made, where std::call_once is a call into the thread library each time.
State& state() {
    static State* const s = MakeState();
    return *s;
}

namespace {

// Ozmic's current build loads this when it starts, and does not load without it.
const char* const kOzmicNeeds = "3DES.dll";

// After `file` (a path) was found but would not load: whether what it loads at its start is
// in one of the places it looks (plat::library_search_paths); when it is in none, that goes
// into this thread's reason with the places and what the system said of the last. Only files
// are looked at: nothing new is loaded.
void NoteMissingDependency(const char* file) {
    plat::LibraryPaths places;
    plat::library_search_paths(file, kOzmicNeeds, &places);
    char looked[kReasonSize] = {};
    int err = plat::kNotFound;
    for (int i = 0; i < places.count; ++i) {
        plat::File probe;
        plat::clear_os_error();
        err = probe.open(places.path[i], plat::OpenMode::read);
        if (err == plat::kOk) return;  // there: the system's error says the rest
        const std::size_t at = std::strlen(looked);
        std::snprintf(looked + at, sizeof looked - at, "%s%s", at == 0 ? "" : "; ", places.path[i]);
    }
    if (places.count == 0) return;
    char note[kReasonSize];
    FormatReason<QR_STARTUP_NEEDS>(note, sizeof note, file, kOzmicNeeds, looked, SystemSaid(err).text);
    AppendReason(note);
}

}  // namespace

int BindOzmic(const char* windows_name, OzmicBinding* out) {
    plat::Library lib;
    plat::LibrarySearch search;
    plat::clear_os_error();
    const int err = lib.open(windows_name, &search);
    if (err != plat::kOk) {
        // Named by the file that was found and would not load; else by the file name looked
        // for, and where.
        char name[sizeof search.file];
        if (plat::library_file_name(windows_name, name, sizeof name) < 0)
            std::snprintf(name, sizeof name, "%s", windows_name);
        const bool found = search.file[0] != '\0';
        Fail<QR_STARTUP_LIBRARY>(found ? search.file : name, SystemSaid(err).text);
        if (found) {
            NoteMissingDependency(search.file);
        } else {
            char note[kReasonSize];
            FormatReason<QR_STARTUP_LOOKED>(note, sizeof note, search.looked);
            AppendReason(note);
        }
        return -1;
    }
    std::memcpy(out->file, search.file, sizeof out->file);
    static_assert(sizeof out->file == sizeof search.file, "the file bound is kept whole");
    // Resolved in this order; the first one missing fails the binding.
    const char* missing = nullptr;
    auto bind = [&](auto& slot, const char* name) {
        slot = lib.function<std::remove_reference_t<decltype(slot)>>(name);
        if (slot == nullptr) missing = name;
        return slot != nullptr;
    };
    int rc = 0;
    if (!bind(out->PackProc, "PackProc") || !bind(out->RetPackProc, "RetPackProc") ||
        !bind(out->UnPackProc, "UnPackProc") || !bind(out->UnRetPackProc, "UnRetPackProc") ||
        !bind(out->Init8583, "Init8583") || !bind(out->CheckKeySync, "CheckKeySync") ||
        !bind(out->enpassword, "enpassword") || !bind(out->CreateStaticKey, "CreateStaticKey")) {
        Fail<QR_STARTUP_EXPORT>(search.file, missing);
        rc = -2;
    }
    lib.release();  // stays loaded until the process ends, also after a failed binding
    return rc;
}

const ConfigKeyName kConfigKeyNames[kConfigKeys] = {
    {"SEND", "IP"}, {"SEND", "PORT"}, {"COMPINFO", "IP"}, {"COMPINFO", "COMPID"}, {"DIR", "SERVICEPATH"},
};

namespace {

// A default no file holds: tells a key the file gives from one it lacks.
constexpr char kAbsent[] = "\x7F\x7F";

// One text key into out, cut to size - 1 as the profile functions cut it; its default when
// the file lacks it. True when the file gives it.
bool ReadKey(const char* path, ConfigKey key, const char* def, char* out, std::size_t size) {
    char value[256];
    plat::profile_string(path, kConfigKeyNames[key].section, kConfigKeyNames[key].key, kAbsent, value, sizeof value);
    const bool given = std::strcmp(value, kAbsent) != 0;
    const char* text = given ? value : def;
    plat::copy_text(out, size, text, std::strlen(text));
    return given;
}

}  // namespace

void ReadConfig(Config* out) {
    std::memset(out, 0, sizeof *out);
    char path[300];
    char windir[256];
    if (plat::windows_directory(windir, sizeof windir) < 0) windir[0] = '\0';
    std::snprintf(path, sizeof path, "%s\\Zennor.ini", windir);
    // Named in reasons as the system spells it.
    if (plat::native_path(path, out->ini_path, sizeof out->ini_path) < 0)
        std::snprintf(out->ini_path, sizeof out->ini_path, "%s", path);
    out->ini_origin = plat::windows_directory_origin();
    ExamineConfigFile(path, out);
    bool* given = out->given;
    given[kKeySendIp] = ReadKey(path, kKeySendIp, "127.0.0.1", out->server_address, sizeof out->server_address);
    given[kKeySendPort] = ReadKey(path, kKeySendPort, "", out->port_text, sizeof out->port_text);
    out->server_port = plat::profile_int(path, "SEND", "PORT", 33333);
    given[kKeyTerminalIp] =
        ReadKey(path, kKeyTerminalIp, "127.0.0.1", out->terminal_address, sizeof out->terminal_address);
    given[kKeyTerminalCode] = ReadKey(path, kKeyTerminalCode, "0001", out->terminal_code, sizeof out->terminal_code);
    given[kKeyServicePath] = ReadKey(path, kKeyServicePath, ".\\", out->service_folder, sizeof out->service_folder);
    // ".\" gives ".\\UpFiles": the file system reads the doubled separator as one.
    std::snprintf(out->upload_folder, sizeof out->upload_folder, "%s\\%s", out->service_folder, "UpFiles");
    std::snprintf(out->download_folder, sizeof out->download_folder, "%s\\%s", out->service_folder, "DownFiles");
    JudgeConfig(out);
}

namespace {

// The reason of a named object that could not be opened or taken.
int FailObject(const char* name, int err) {
    Fail<QR_STARTUP_OBJECT>(name, SystemSaid(err).text);
    return -1;
}

// Why the start-up failed last, for every later call that finds the library not started.
char g_startup_reason[kReasonSize];

}  // namespace

int LoadPackLibrary() {
    State& s = state();
    if (BindOzmic("Ozmic.dll", &s.ozmic) != 0) return -1;
    plat::clear_os_error();
    int err = s.journal_mutex.is_open() ? plat::kOk : s.journal_mutex.create(kJournalMutexName);
    if (err != plat::kOk) return FailObject(kJournalMutexName, err);
    // Without the counter there is nothing safe to hand out: the start-up fails.
    err = s.counter_block.data() != nullptr ? plat::kOk : s.counter_block.open(kCounterBlockName, kCounterBlockSize);
    if (err != plat::kOk) return FailObject(kCounterBlockName, err);
    {
        // A starting process makes every process fetch a fresh journal base. A journal mutex
        // that the system will not let us wait for could never guard a number: the start-up
        // fails. One that a stopped process holds only keeps the counter as it is.
        plat::clear_os_error();
        NamedLock lock(s.journal_mutex, kStartupJournalWaitMs);
        if (lock.held()) {
            std::int32_t zero = 0;
            std::memcpy(s.counter_block.data(), &zero, sizeof zero);
        } else if (lock.error() != plat::kTimedOut) {
            return FailObject(kJournalMutexName, lock.error());
        }
    }
    return 0;
}

int CreateSyncObjects() {
    State& s = state();
    plat::clear_os_error();
    int err = s.wait_event.is_open() ? plat::kOk : s.wait_event.create(kWaitEventName);
    if (err != plat::kOk) return FailObject(kWaitEventName, err);
    err = s.key_mutex.is_open() ? plat::kOk : s.key_mutex.create(kKeyMutexName);
    if (err != plat::kOk) return FailObject(kKeyMutexName, err);
    return 0;
}

int InitStaticKey() {
    State& s = state();
    static const char kSeed[] = QUENDA_SEED;
    static_assert(sizeof kSeed == 9, "the seed is 8 characters");
    KeyText made;
    s.ozmic.CreateStaticKey(reinterpret_cast<const unsigned char*>(kSeed), made.fill());
    s.static_key = KeyText(made.c_str());  // its 16 characters, terminated whatever Ozmic wrote after them
    SetSessionKey(s.static_key);
    return 0;
}

int StartSockets() {
    plat::clear_os_error();
    const int err = plat::net_start();
    if (err == plat::kOk) return 0;
    Fail<QR_STARTUP_SOCKETS>(SystemSaid(err).text);
    return -1;
}

int InitOnce() {
    if (detail::g_initialised.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> guard(g_init_mutex);
    if (detail::g_initialised.load(std::memory_order_relaxed)) return 0;
    if (LoadPackLibrary() != 0 || CreateSyncObjects() != 0 || InitStaticKey() != 0 || StartSockets() != 0) {
        std::snprintf(g_startup_reason, sizeof g_startup_reason, "%s", Reason());
        return -1;
    }
    ReadConfig(&state().config);
    detail::g_initialised.store(true, std::memory_order_release);
    return 0;
}

int detail::StartOrSayWhy() {
    if (InitOnce() == 0) return 0;
    char reason[kReasonSize];
    {
        std::lock_guard<std::mutex> guard(g_init_mutex);
        std::memcpy(reason, g_startup_reason, sizeof reason);
    }
    Fail<QR_NOT_STARTED>(reason);
    return -1;
}

}  // namespace quenda
