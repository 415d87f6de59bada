/*
 * Turns a control text into faults, settings and a forget-keys flag, and hands the faults out to
 * exchanges. parse_control works line by line into a local Control and passes it on only when the
 * whole text parsed, so a bad line leaves the caller's values as they were. Settings are tried on
 * a scratch SignOnValues through apply_setting, the same routine that puts them into real values.
 * FaultTable keeps the faults in force under its lock, and take searches them in list order and
 * counts down their limits.
 */
#include "standins/zennor/control.h"

#include <charconv>

namespace zennor {
namespace {

// One table serves both directions: parse_fault looks up the name, fault_name the kind. A kind
// without a row cannot be asked for in a control text and is named "?".
struct KindName {
    FaultKind kind;
    const char* name;
};
// clang-format off
constexpr KindName kKinds[] = {
    {FaultKind::refuse_signon, "refuse-signon"}, {FaultKind::wrong_key, "wrong-key"},
    {FaultKind::answer_4400, "answer-4400"},     {FaultKind::stall, "stall"},
    {FaultKind::close_early, "close"},           {FaultKind::bad_header_crc, "bad-header-crc"},
    {FaultKind::bad_body_crc, "bad-body-crc"},   {FaultKind::bad_datalen, "bad-datalen"},
    {FaultKind::photo_short, "photo-short"},     {FaultKind::photo_corrupt, "photo-corrupt"},
    {FaultKind::photo_bad_count, "photo-bad-count"}, {FaultKind::refuse_upload, "refuse-upload"},
    {FaultKind::drip, "drip"},                   {FaultKind::other_code, "other-code"},
    {FaultKind::empty_key, "empty-key"},         {FaultKind::photo_drip, "photo-drip"},
};
// clang-format on

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The words are views into the caller's text, which must outlive them. A carriage return is
// trimmed at the ends but does not separate words.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        s = trim(s);
        if (s.empty()) return out;
        std::size_t end = s.find_first_of(" \t");
        if (end == std::string_view::npos) end = s.size();
        out.push_back(s.substr(0, end));
        s.remove_prefix(end);
    }
}

// Accepts only a text that is a number from end to end and within lo..hi: "5x", " 5" and "+5" all
// fail, and so does "-1" for an unsigned type. On failure *out keeps its old value.
template <class T>
bool number(std::string_view text, T lo, T hi, T* out) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// True for an empty text as well, so the caller tests the length first.
bool is_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Needs at least one word, since w[0] is read at once. On false the fault may be half filled and
// must be dropped, as parse_control does.
bool parse_fault(const std::vector<std::string_view>& w, Fault* f, std::string* why) {
    bool known = false;
    for (const KindName& k : kKinds)
        if (w[0] == k.name) {
            f->kind = k.kind;
            known = true;
        }
    if (!known) {
        *why = "unknown fault '" + std::string(w[0]) + "'";
        return false;
    }
    bool has_ms = false, has_value = false;
    for (std::size_t i = 1; i < w.size(); ++i) {
        const std::size_t eq = w[i].find('=');
        if (eq == std::string_view::npos) {
            *why = "option '" + std::string(w[i]) + "' needs a value";
            return false;
        }
        const std::string_view key = w[i].substr(0, eq), val = w[i].substr(eq + 1);
        bool ok = true;
        if (key == "count") {
            // The comma expression stores -1, the mark for no limit, and yields true. A count of 0
            // is refused, because 0 remaining means used up.
            ok = val == "all" ? (f->remaining = -1, true) : number<long>(val, 1, 1000000, &f->remaining);
        } else if (key == "codes") {
            f->codes.clear();
            // "3700,1110" gives two codes. An empty piece before a comma fails the length test,
            // while a comma at the very end just ends the loop.
            for (std::string_view rest = val; ok && !rest.empty();) {
                std::size_t comma = rest.find(',');
                std::string_view code = rest.substr(0, comma);
                ok = code.size() == 4 && is_digits(code);
                f->codes.emplace_back(code);
                rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            }
            ok = ok && !f->codes.empty();
        } else if (key == "ms") {
            ok = has_ms = number<long>(val, 0, 600000, &f->ms);
        } else if (key == "after") {
            ok = number<long>(val, 0, 1 << 20, &f->after);
        } else if (key == "value") {
            ok = has_value = number<long long>(val, -2147483648LL, 2147483647LL, &f->value);
        } else if (key == "chance") {
            ok = number<int>(val, 1, 100, &f->chance);
        } else if (key == "return") {
            // An empty text passes here and is then replaced by the default for the kinds that
            // have one below.
            ok = val.size() <= 4;
            f->ret = std::string(val);
        } else {
            *why = "unknown option '" + std::string(key) + "'";
            return false;
        }
        if (!ok) {
            *why = "bad value in '" + std::string(w[i]) + "'";
            return false;
        }
    }
    // ms=0 satisfies this: what counts is that the option was given, not that it is above zero.
    if ((f->kind == FaultKind::stall || f->kind == FaultKind::drip || f->kind == FaultKind::photo_drip) && !has_ms) {
        *why = std::string(w[0]) + " needs ms=N";
        return false;
    }
    if (f->kind == FaultKind::other_code && has_value && (f->value < 0 || f->value > 9999)) {
        *why = "other-code needs a code of four digits";
        return false;
    }
    if ((f->kind == FaultKind::bad_datalen || f->kind == FaultKind::photo_bad_count) && !has_value) {
        *why = std::string(w[0]) + " needs value=N";
        return false;
    }
    if (f->kind == FaultKind::refuse_signon || f->kind == FaultKind::empty_key) {
        // Filled in only when the line named no codes, as an empty list would match every
        // transaction.
        if (f->codes.empty()) f->codes.push_back("3700");  // only sign-ons hand out keys
        if (f->ret.empty()) f->ret = "1001";
    }
    if (f->kind == FaultKind::answer_4400 && f->ret.empty()) f->ret = "4400";
    return true;
}

}  // namespace

// Kinds not listed fall to the answer group. A new photo or upload kind needs its own case, or
// take would offer it at the answer stage.
FaultGroup fault_group(FaultKind kind) {
    switch (kind) {
    case FaultKind::photo_short:
    case FaultKind::photo_corrupt:
    case FaultKind::photo_bad_count:
    case FaultKind::photo_drip: return FaultGroup::photo_out;
    case FaultKind::refuse_upload: return FaultGroup::upload;
    default: return FaultGroup::answer;
    }
}

const char* fault_name(FaultKind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

bool parse_control(std::string_view text, Control* out, std::string* why) {
    Control c;
    int line_no = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so the number in the message matches the line
        // in the file.
        ++line_no;
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // The cut is made before the words are split, so no value can contain '#'.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const std::vector<std::string_view> w = words(line);
        if (w.empty()) continue;
        std::string reason;
        if (w[0] == "set") {
            // Exactly two words are required, so "set clock = now" is refused and a value cannot
            // contain blanks.
            const std::size_t eq = w.size() == 2 ? w[1].find('=') : std::string_view::npos;
            if (eq == std::string_view::npos) {
                reason = "set needs one name=value";
            } else {
                SignOnValues probe;  // checked now, applied later with the rest of the file
                std::string name(w[1].substr(0, eq)), value(w[1].substr(eq + 1));
                if (apply_setting(probe, name, value, &reason)) c.sets.emplace_back(name, value);
            }
        } else if (w[0] == "forget-keys") {
            if (w.size() == 1) c.forget_keys = true;
            else reason = "forget-keys takes no option";
        } else {
            Fault f;
            if (parse_fault(w, &f, &reason)) c.faults.push_back(std::move(f));
        }
        if (!reason.empty()) {
            *why = "line " + std::to_string(line_no) + ": " + reason;
            return false;
        }
    }
    *out = std::move(c);
    return true;
}

// The text settings are stored before the result is returned, so on false v may already hold the
// refused value; the numeric ones stay unchanged. Try doubtful input on a scratch object first, as
// parse_control does.
bool apply_setting(SignOnValues& v, const std::string& name, const std::string& value, std::string* why) {
    bool ok = true;
    if (name == "journal") {
        ok = number<std::uint32_t>(value, 0, 0xFFFFFFFFu, &v.journal);
    } else if (name == "journal-step") {
        ok = number<std::uint32_t>(value, 0, 0xFFFFFFFFu, &v.journal_step);
    } else if (name == "settle-date") {
        ok = value.size() <= 8;
        // The keyword clears the optional, which differs from storing an empty text: "set
        // settle-date=" leaves it set, but empty.
        if (value == "today") v.settle_date.reset();
        else v.settle_date = value;
    } else if (name == "clock") {
        ok = value.size() <= 14;
        if (value == "now") v.clock.reset();
        else v.clock = value;
    } else if (name == "session-key") {
        ok = value == "fresh" || value == "static" || value.size() == 16;
        v.session_key = value;
    } else {
        *why = "unknown setting '" + name + "'";
        return false;
    }
    if (!ok) *why = "bad value for " + name + ": '" + value + "'";
    return ok;
}

// The counts live in the faults themselves, so a new list starts with its own limits and nothing
// carries over from the old one.
void FaultTable::replace(std::vector<Fault> faults) {
    std::lock_guard<std::mutex> hold(lock_);
    faults_ = std::move(faults);
}

// The first fault that passes every test wins, so a broad fault placed early can hide a narrower
// one behind it. The caller gets a copy, made after the count went down, and can use it without
// the lock.
std::optional<Fault> FaultTable::take(std::string_view trcd, FaultGroup group) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Fault& f : faults_) {
        if (f.remaining == 0 || fault_group(f.kind) != group) continue;
        // Holds even when the control line listed other codes for this kind.
        if (f.kind == FaultKind::refuse_signon && trcd != "3700") continue;
        if (!f.codes.empty()) {
            bool match = false;
            for (const std::string& c : f.codes) match = match || c == trcd;
            if (!match) continue;
        }
        // With chance=30 a draw of 1 to 30 hits and 31 to 100 passes on to the next fault. A miss
        // comes before the countdown, so it uses up none of the limit.
        if (f.chance < 100 && std::uniform_int_distribution<int>(1, 100)(random_) > f.chance) continue;
        // Only a positive count goes down: -1 stays as it is, and count=2 reaches 0 after two hits
        // and is then skipped above.
        if (f.remaining > 0) --f.remaining;
        return f;
    }
    return std::nullopt;
}

// Faults that are used up stay in the list and are counted here too.
std::size_t FaultTable::size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return faults_.size();
}

}  // namespace zennor
