#include "standins/zennor/service.h"

#include <cstring>
#include <optional>

#include "hexform.h"
#include "keymaterial.h"
#include "membernames.h"
#include "ozmic.h"
#include "platform/copytext.h"
#include "wire/codes.h"
#include "standins/zennor/capture.h"
#include "standins/zennor/exchange.h"
#include "standins/zennor/files.h"
#include "standins/zennor/frame.h"
#include "standins/zennor/spoil.h"

namespace zennor {
namespace {

// Return codes of this service besides "0000" (success) and "4400" (keys out of step).
constexpr const char* kReturnPhotoRefused = "1002";

// A text into a member, cut to fit and zero-filled to its end, as the layer copies texts.
void copy_text(char* dst, std::size_t width, const std::string& src) {
    plat::fill_text(dst, width, src.data(), src.size());
}

std::string code_of(const STR8583& rec) { return std::string(rec.TrCd, strnlen(rec.TrCd, wire::kCodeWidth)); }

// A code as part of a file name: digits and letters kept, anything else as '_'.
std::string file_safe_code(const std::string& code) {
    std::string out;
    for (char c : code) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        out += ok ? c : '_';
    }
    return out.empty() ? std::string("empty") : out;
}

std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return b;
}

std::string today_text() {
    plat::LocalTime t;
    plat::local_time(&t);
    return std::to_string(t.year) + two(t.month) + two(t.day);
}

std::string now_text() {
    plat::LocalTime t;
    plat::local_time(&t);
    return std::to_string(t.year) + two(t.month) + two(t.day) + two(t.hour) + two(t.minute) + two(t.second);
}

}  // namespace

void EventLog::line(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

std::string log_value(const std::string& s) {
    if (s.empty()) return "-";
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            char hex[2];
            ozmic::HexByte02(c, hex);
            out += '%';
            out.append(hex, 2);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Service::Service(ServiceConfig config, SignOnValues values, EventLog& log)
    : config_(std::move(config)), log_(log), values_(std::move(values)), random_(std::random_device{}()) {
    CreateStaticKey(reinterpret_cast<const unsigned char*>(QUENDA_SEED), reinterpret_cast<unsigned char*>(static_key_));
}

void Service::poll_control(const std::string& path) {
    if (path.empty()) return;
    std::string text;
    if (!read_file(path, &text)) return;
    plat::delete_file(path.c_str());  // consumed: counts run from this load on
    Control c;
    std::string why;
    if (!parse_control(text, &c, &why)) {
        log_.line("control error=" + log_value(why) + " kept=" + std::to_string(faults_.size()));
        return;
    }
    for (const auto& [name, value] : c.sets) set(name, value, nullptr);
    if (c.forget_keys) keys_.forget();
    std::string names;
    for (const Fault& f : c.faults) names.append(names.empty() ? "" : ",").append(fault_name(f.kind));
    const std::size_t count = c.faults.size();
    faults_.replace(std::move(c.faults));
    log_.line("control faults=" + std::to_string(count) + " kinds=" + log_value(names) +
              " sets=" + std::to_string(c.sets.size()) + (c.forget_keys ? " forget-keys=1" : ""));
}

bool Service::set(const std::string& name, const std::string& value, std::string* why) {
    std::lock_guard<std::mutex> hold(values_lock_);
    std::string reason;
    const bool ok = apply_setting(values_, name, value, &reason);
    if (!ok && why != nullptr) *why = reason;
    return ok;
}

void Service::fresh_key(char* out) {
    std::lock_guard<std::mutex> hold(random_lock_);
    do {
        const std::uint64_t r = random_();
        for (int i = 0; i < 16; ++i) out[i] = ozmic::kHexDigits[(r >> (4 * i)) & 15];
        out[16] = '\0';
    } while (std::memcmp(out, static_key_, 16) == 0);
}

void Service::serve(plat::Socket socket, unsigned long number) {
    Exchange x;
    x.number = number;
    x.socket = socket;
    x.capture = !config_.capture_dir.empty();
    char peer[16];
    if (plat::tcp_peer_address(socket, peer, sizeof peer) == plat::kOk) x.terminal = peer;
    x.field("terminal", x.terminal);
    plat::set_recv_timeout(socket, config_.io_timeout_ms);
    plat::set_send_timeout(socket, config_.io_timeout_ms);
    run(x);
    repeats_.pass_note_point(x.number);  // when it ended before noting a request
    plat::tcp_close(&x.socket);
    capture_request(config_.capture_dir, x);  // when the exchange ended before its answer
    capture_answer(config_.capture_dir, x);
    log_.line("exchange=" + std::to_string(x.number) + x.fields);
}

/* ---- the stages of one exchange ---------------------------------------------------------- */

void Service::run(Exchange& x) {
    Request r;
    if (!read_request(x, r)) return;
    find_key(x, r);
    if (!open_request(x, r)) return;
    Answer a;
    // Taken before the upload: an answer "4400" says the request was not run, photo and all.
    if (r.known) a.fault = faults_.take(r.trcd, FaultGroup::answer);
    if (a.fault) x.field("fault", fault_name(a.fault->kind));
    bool not_run = a.fault && a.fault->kind == FaultKind::answer_4400;
    if (!not_run && config_.refuse_repeats && r.known && r.trcd != wire::kCodeSignOn) {
        if (const unsigned long ran = runs_.note_run(x.terminal, r.rec.NewFromJournal, x.number)) {
            x.field("refused-repeat-of", std::to_string(ran));
            a.refused = not_run = true;
        }
    }
    const std::string upload_error = receive_upload(x, r, not_run);
    const std::size_t extra = x.drain();
    if (extra != 0) x.field("extra", std::to_string(extra));
    if (!upload_error.empty()) x.field("photo-in-error", upload_error);

    build_answer(x, r, upload_error, a);
    if (!pack_answer(x, a)) return;
    x.field("answer", code_of(a.rec) + "/" + std::string(a.rec.Return, strnlen(a.rec.Return, wire::kCodeWidth)));
    x.field("answer-keytype", std::string(1, a.type));
    // On disk before the answer goes out, so a stalled exchange already shows its request.
    capture_request(config_.capture_dir, x);
    if (!send_answer(x, a)) return;
    if (!a.photo.empty() && !send_photo(x, r.trcd, a.photo)) return;

    // Let the terminal read everything before the connection goes.
    plat::tcp_shutdown(x.socket, plat::Shut::send);
    x.drain();
    x.field("result", "answered");
}

// -- the request frame
bool Service::read_request(Exchange& x, Request& r) {
    unsigned char part[kHeadPartBytes];
    if (x.recv_exact(part, sizeof part) != sizeof part) {
        x.field("error", "short request header");
        return false;
    }
    std::string bad = check_head_part(part, kMaxRequestBody, &r.head, &r.body_len);
    if (!bad.empty()) {
        x.field("error", "request " + bad);
        return false;
    }
    if (x.recv_exact(r.body, r.body_len + kSumBytes) != r.body_len + kSumBytes) {
        x.field("error", "short request body");
        return false;
    }
    x.request_end = x.received.size();
    x.frame_read = true;
    bad = check_body(r.body, r.body_len);
    if (!bad.empty()) {
        x.field("error", "request " + bad);
        return false;
    }
    x.field("keytype", std::string(1, r.head.KeyType));
    return true;
}

// -- whose key: the static key; under KeyType '1' the key of the terminal's latest sign-on
// ("session"), or an older one this service issued ("old"), which opens the request only
// when lenient; any other is "unknown"
void Service::find_key(Exchange& x, Request& r) {
    std::string key_name = "unknown";
    char key[17] = {};
    if (r.head.KeyType == '1') {
        if (keys_.current(x.terminal, key) && CheckKeySync(r.head, key) == 0) key_name = "session";
        else if (keys_.find(r.head.SyncStr, key)) key_name = "old";
    } else if (CheckKeySync(r.head, static_key_) == 0) {
        std::memcpy(key, static_key_, 17);
        key_name = "static";
    }
    x.field("key", key_name);
    r.known = key_name == "session" || key_name == "static" || (key_name == "old" && config_.lenient_keys);
    if (r.known) std::memcpy(r.key, key, 17);
    plat::secure_wipe(key, sizeof key);
}

// -- the request opened, logged member by member, and noted to tell repeats
bool Service::open_request(Exchange& x, Request& r) {
    const int body_int = static_cast<int>(r.body_len);
    if (r.known &&
        UnPackProc(&r.rec, r.key, OZMIC_CHECK_TEXT, &r.head, reinterpret_cast<char*>(r.body), &body_int) != 0) {
        x.field("trcd", "?");
        x.field("error", "request body does not open");
        x.drain();
        return false;
    }
    if (r.known) {
        r.trcd = code_of(r.rec);
        x.code = file_safe_code(r.trcd);
    }
    x.field("trcd", r.trcd);
    if (!r.known) return true;
    // What the terminal sent, member by member, so tests can see what crossed the wire;
    // passwords and keys never reach the log, enciphered or not.
    for (const ozmic::MemberInfo& m : ozmic::str8583_members())
        if (!ozmic::member_is_empty(r.rec, m) && std::strcmp(m.name, "TrCd") != 0)
            x.field(("req." + std::string(m.name)).c_str(),
                    m.secret ? std::string("(hidden)") : ozmic::format_member(r.rec, m));
    if (const unsigned long earlier = repeats_.note_request(x.terminal, r.rec, x.number))
        x.field("repeat-of", std::to_string(earlier));
    return true;
}

// -- the answer
void Service::build_answer(Exchange& x, const Request& r, const std::string& upload_error, Answer& a) {
    if (!r.known) {
        // It cannot open the request, so it does not run it: keys out of step, said under the
        // terminal's latest session key (the terminal signs on again when it cannot read that
        // either), or under the static key when told so or when there is none to use.
        a.rec.BagType = '0';
        wire::PutCode(a.rec.TrCd, wire::kCodeKeyLost);
        wire::PutCode(a.rec.Return, wire::kCodeKeyLost);
        std::memcpy(a.key, static_key_, 17);
        a.type = '0';
        if (r.head.KeyType == '1' && !config_.key_lost_static && keys_.current(x.terminal, a.key)) a.type = '1';
        return;
    }
    std::memcpy(a.key, r.key, 17);
    a.type = r.head.KeyType == '1' ? '1' : '0';
    a.rec = r.rec;
    wire::PutCode(a.rec.Return, wire::kReturnOk);
    // The card's photo goes with an answer that can carry one when the request named none.
    if (a.rec.PhotoFile[0] == '\0' && r.rec.SCardNo != 0) {
        const std::string card = "card" + std::to_string(r.rec.SCardNo) + ".jpg";
        plat::File probe;
        if (probe.open(join_path(config_.photo_dir, card).c_str(), plat::OpenMode::read) == plat::kOk)
            copy_text(a.rec.PhotoFile, sizeof a.rec.PhotoFile, card);
    }
    if (a.fault && a.fault->kind == FaultKind::refuse_signon) {
        copy_text(a.rec.Return, sizeof a.rec.Return, a.fault->ret);
    } else if (r.trcd == wire::kCodeSignOn) {
        sign_on(x, a.rec, a.fault && a.fault->kind == FaultKind::empty_key);
    }
    if (!upload_error.empty()) copy_text(a.rec.Return, sizeof a.rec.Return, kReturnPhotoRefused);
    if (a.refused) copy_text(a.rec.Return, sizeof a.rec.Return, kReturnAlreadyRun);
    if (a.fault && a.fault->kind == FaultKind::other_code) {
        const long long fallback = r.trcd == "1110" ? 1010 : 1110;
        char code[8];
        std::snprintf(code, sizeof code, "%04lld", a.fault->value != 0 ? a.fault->value : fallback);
        copy_text(a.rec.TrCd, sizeof a.rec.TrCd, code);
    }
    if (a.fault && a.fault->kind == FaultKind::answer_4400) {
        const char bag = a.rec.BagType;
        a.rec = STR8583{};
        a.rec.BagType = bag;
        wire::PutCode(a.rec.TrCd, wire::kCodeKeyLost);
        copy_text(a.rec.Return, sizeof a.rec.Return, a.fault->ret);
    }
    if (a.fault && a.fault->kind == FaultKind::wrong_key) fresh_key(a.key);
}

// A sign-on's answer: the session key it issues, the settlement date, the clock and the journal.
void Service::sign_on(Exchange& x, STR8583& ans, bool no_key) {
    char fresh[17];
    std::lock_guard<std::mutex> hold(values_lock_);
    if (no_key) std::memset(fresh, 0, sizeof fresh);
    else if (values_.session_key == "fresh") fresh_key(fresh);
    else if (values_.session_key == "static") std::memcpy(fresh, static_key_, 17);
    else copy_text(fresh, sizeof fresh, values_.session_key);
    copy_text(ans.Dynamickey, sizeof ans.Dynamickey, fresh);
    copy_text(ans.SettleDate, sizeof ans.SettleDate, values_.settle_date ? *values_.settle_date : today_text());
    copy_text(ans.JDateTime, sizeof ans.JDateTime, values_.clock ? *values_.clock : now_text());
    ans.NewFromJournal = values_.journal;
    values_.journal += values_.journal_step;
    if (!no_key) keys_.issue(fresh, x.terminal);
    x.field("journal", std::to_string(ans.NewFromJournal));
    x.field("settle-date", ans.SettleDate);
    x.field("clock", ans.JDateTime);
}

// The answer's photo chosen, its flag set, and the answer packed once.
bool Service::pack_answer(Exchange& x, Answer& a) {
    std::string refused;
    if (wire::IsCode(a.rec.Return, wire::kReturnOk) && !wire::IsCode(a.rec.TrCd, wire::kCodeKeyLost))
        a.photo = choose_photo(a.rec, &refused);
    if (RetPackProc(&a.rec, a.type, a.key, OZMIC_CHECK_TEXT, 0, '0', &a.head, a.body, &a.len) != 0) {
        x.field("error", "answer does not pack");
        return false;
    }
    if (!refused.empty()) x.field("photo-out-refused", refused);
    return true;
}

// -- send, misbehaving when told to. False when the exchange ends here.
bool Service::send_answer(Exchange& x, const Answer& a) {
    std::vector<unsigned char> frame =
        encode_frame(a.head, reinterpret_cast<const unsigned char*>(a.body), static_cast<std::size_t>(a.len));
    const SendPlan plan = a.fault ? spoil_frame(*a.fault, a.head, frame) : SendPlan{frame.size(), 0, false};
    x.answer_end = frame.size();
    x.frame_sent = true;
    if (!x.send_all(frame.data(), plan.pause_at)) {
        x.field("result", "send failed");
        return false;
    }
    if (plan.close_after_pause) {
        x.field("result", "closed early");
        return false;
    }
    if (plan.pause_ms > 0) plat::sleep_ms(static_cast<unsigned>(plan.pause_ms));
    for (std::size_t i = 0; plan.drip_ms > 0 && i < frame.size(); ++i) {
        if (!x.send_all(frame.data() + i, 1)) {
            x.field("result", "send failed");
            return false;
        }
        plat::sleep_ms(static_cast<unsigned>(plan.drip_ms));
    }
    if (plan.drip_ms > 0) return true;
    if (!x.send_all(frame.data() + plan.pause_at, frame.size() - plan.pause_at)) {
        x.field("result", "send failed");
        return false;
    }
    return true;
}

}  // namespace zennor
