#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "exchange.h"
#include "call_reason.h"
#include "reqlog.h"
#include "startup.h"

namespace quenda {

namespace {

// A sign-on that succeeds but gives no work date or journal base is tried this often.
constexpr int kSignOnsBeforeGivingUp = 3;

// atoi of at most `width` characters starting at text[from], stopping at the terminator.
int FieldValue(const char* text, std::size_t length, std::size_t from, std::size_t width) {
    char part[8] = {};
    for (std::size_t i = 0; i < width && from + i < length; ++i) part[i] = text[from + i];
    return std::atoi(part);
}

thread_local SignOnSeen t_last_signon;

bool WorkDateEmpty() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.work_date_lock);
    return s.work_date[0] == '\0';
}

// The reason of a journal mutex that was not taken.
void FailJournalLock(const NamedLock& lock, const Deadline& deadline) {
    if (lock.error() == plat::kTimedOut) {
        Fail<QR_JOURNAL_HELD>(kJournalMutexName, deadline.elapsed());
    } else {
        Fail<QR_JOURNAL_LOCK>(plat::error_name(lock.error()));
    }
}

}  // namespace

int SignOn(char* text, Deadline deadline) {
    const Config& config = state().config;
    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    rec.BagType = '0';
    wire::PutCode(rec.TrCd, wire::kCodeSignOn);
    // The record holds 4 and 15 characters of what Zennor.ini may say at greater length.
    std::snprintf(rec.CompCode, sizeof rec.CompCode, "%.4s", config.terminal_code);
    std::snprintf(rec.IP, sizeof rec.IP, "%.15s", config.terminal_address);

    ExchangeEnd end;
    int rc = RunExchange(&rec, deadline, nullptr, &end);
    const bool answered = rc == 0;
    if (text != nullptr) {
        std::memcpy(text, rec.Return, wire::kCodeWidth);
        text[wire::kCodeWidth] = '\0';
    }
    char said[wire::kCodeSize] = {};
    if (rc != 0 && end.key_check_failed) {
        // Not the advice of a transaction's answer: a sign-on changes nothing at the service.
        Fail<QR_SIGNON_KEY_CHECK>();
    } else if (rc != 0) {
        FailAround<QR_SIGNON>();
    } else if (!wire::IsCode(rec.TrCd, wire::kCodeSignOn)) {
        // An answer kCodeKeyLost is no sign-on: it carries no key or date.
        std::memcpy(said, rec.TrCd, wire::kCodeWidth);
        Fail<QR_SIGNON_CODE>(said);
        rc = kTranNotSent;
    } else if (!wire::IsCode(rec.Return, wire::kReturnOk)) {
        std::memcpy(said, rec.Return, wire::kCodeWidth);
        Fail<QR_SIGNON_REFUSED>(said);
        rc = kTranNotSent;
    } else if (strnlen(rec.Dynamickey, sizeof rec.Dynamickey) < wire::kSessionKeyLength) {
        // Nothing may go out under a key that is not one.
        Fail<QR_SIGNON_NO_KEY>();
        rc = kTranNotSent;
        if (text != nullptr) std::memcpy(text, kReturnNoSessionKey, wire::kCodeSize);
    }
    SignOnSeen& seen = t_last_signon;
    seen = SignOnSeen{};
    seen.answered = answered;
    plat::copy_member(seen.ret, rec.Return, sizeof rec.Return);
    // The journal base first, since only it waits for another process: a sign-on whose base
    // cannot be stored within the time changes nothing.
    if (rc == 0 && !SetJournal(rec.NewFromJournal, deadline)) rc = kTranNotSent;
    if (rc == 0) {
        plat::copy_member(seen.work_date, rec.SettleDate, sizeof rec.SettleDate);
        plat::copy_member(seen.clock, rec.JDateTime, sizeof rec.JDateTime);
        SetSessionKey(rec.Dynamickey);
        SetWorkDate(rec.SettleDate);
        seen.clock_result = SetClockFromServer(rec.JDateTime);
    }
    plat::secure_wipe(&rec, sizeof rec);  // it holds the new session key
    return rc;
}

KeyText SessionKey() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.key_lock);
    return s.session_key;
}

void SetSessionKey(const KeyText& key) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.key_lock);
    s.session_key = key;
}

void SetSessionKey(const char* key) { SetSessionKey(KeyText(key)); }

bool SignedOn() { return !(SessionKey() == state().static_key); }

void SetWorkDate(const char* date) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.work_date_lock);
    std::memset(s.work_date, 0, sizeof s.work_date);
    std::memcpy(s.work_date, date, sizeof s.work_date);
}

bool SetJournal(std::uint32_t value, const Deadline& deadline) {
    // The counter is a signed 32-bit number; a base at or past its top would wrap it to a
    // negative number or to 0 and hand those out, so the sequence starts at 1 instead.
    const std::int32_t next = value >= 0x7FFFFFFFu ? 1 : static_cast<std::int32_t>(value) + 1;
    State& s = state();
    NamedLock lock(s.journal_mutex, deadline);
    if (!lock.held()) {
        FailJournalLock(lock, deadline);
        return false;
    }
    std::memcpy(s.counter_block.data(), &next, sizeof next);
    return true;
}

std::int32_t JournalCounter() {
    State& s = state();
    NamedLock lock(s.journal_mutex, kDefaultTimeoutMs);
    std::int32_t v;
    std::memcpy(&v, s.counter_block.data(), sizeof v);
    return v;
}

bool SetJournalCounter(std::int32_t value, unsigned wait_ms) {
    State& s = state();
    NamedLock lock(s.journal_mutex, wait_ms);
    if (!lock.held()) return false;
    std::memcpy(s.counter_block.data(), &value, sizeof value);
    return true;
}

bool ParseDateTime(plat::LocalTime* t, const char* text) {
    std::size_t length = 0;
    while (length < 14 && text[length] != '\0') ++length;
    const int year = FieldValue(text, length, 0, 4);
    const int month = FieldValue(text, length, 4, 2);
    const int day = FieldValue(text, length, 6, 2);
    const int hour = FieldValue(text, length, 8, 2);
    const int minute = FieldValue(text, length, 10, 2);
    const int second = FieldValue(text, length, 12, 2);
    if (!plat::valid_date_time(year, month, day, hour, minute, second)) return false;
    t->year = static_cast<std::uint16_t>(year);
    t->month = static_cast<std::uint16_t>(month);
    t->day = static_cast<std::uint16_t>(day);
    t->hour = static_cast<std::uint16_t>(hour);
    t->minute = static_cast<std::uint16_t>(minute);
    t->second = static_cast<std::uint16_t>(second);
    return true;
}

int SetClockFromServer(const char* text) {
    plat::LocalTime t;
    plat::local_time(&t);
    if (!ParseDateTime(&t, text)) return plat::kInvalid;
    return plat::set_local_time(t);  // no privilege: the sign-on still counts
}

const SignOnSeen& LastSignOn() { return t_last_signon; }

namespace {

int WorkDate(char* out, unsigned timeout_ms) {
    State& s = state();
    const Deadline deadline(timeout_ms);  // one for the call, whatever sign-ons it takes
    for (int signons = 0; WorkDateEmpty(); ++signons) {
        if (signons == kSignOnsBeforeGivingUp) {
            Fail<QR_NO_WORK_DATE>(signons);
            return -1;
        }
        if (SignOn(nullptr, deadline) != 0) return -1;
    }
    std::lock_guard<std::mutex> lock(s.work_date_lock);
    std::memcpy(out, s.work_date, sizeof s.work_date);
    return 0;
}

// Under the held journal mutex: hands out the number the counter holds and advances it.
// False when it holds none (0, or a negative number, which is no number either).
bool HandOut(State& s, int* out) {
    std::int32_t value;
    std::memcpy(&value, s.counter_block.data(), sizeof value);
    if (value <= 0) return false;
    const std::int32_t next = value >= kJournalLimit ? 1 : value + 1;
    std::memcpy(s.counter_block.data(), &next, sizeof next);
    *out = value;
    return true;
}

int Journal(int* out, unsigned timeout_ms) {
    State& s = state();
    {
        // A free mutex and a number held, the common case: one try, and no clock is read.
        NamedLock lock(s.journal_mutex, 0u);
        if (lock.held() && HandOut(s, out)) return 0;
        if (!lock.held() && lock.error() != plat::kTimedOut) {  // unguarded, two callers could get one number
            Fail<QR_JOURNAL_LOCK>(plat::error_name(lock.error()));
            return -1;
        }
    }
    const Deadline deadline(timeout_ms);  // one for the call: lock waits and sign-ons alike
    for (int signons = 0;; ++signons) {
        {
            NamedLock lock(s.journal_mutex, deadline);
            if (!lock.held()) {
                FailJournalLock(lock, deadline);
                return -1;
            }
            if (HandOut(s, out)) return 0;
        }
        if (signons == kSignOnsBeforeGivingUp) {
            Fail<QR_NO_JOURNAL>(signons);
            return -1;
        }
        if (SignOn(nullptr, deadline) != 0) return -1;
    }
}

}  // namespace

int GetWorkDate(char* out, unsigned timeout_ms) {
    ClearReason();
    int rc = -1;
    if (out == nullptr) {
        Fail<QR_NO_RECORD>();
    } else if (Init() == 0) {
        rc = WorkDate(out, timeout_ms);
    }
    return EndCall(wire::kCodeSignOn, rc);
}

int GetCurJournal(int* out, unsigned timeout_ms) {
    ClearReason();
    int rc = -1;
    if (out == nullptr) {
        Fail<QR_NO_RECORD>();
    } else {
        *out = 0;
        if (Init() == 0) rc = Journal(out, timeout_ms);
    }
    return EndCall(wire::kCodeSignOn, rc);
}

}  // namespace quenda
