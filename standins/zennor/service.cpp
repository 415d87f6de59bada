#include "standins/zennor/service.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

#include "bodywalk.h"
#include "hexform.h"
#include "keymaterial.h"
#include "ozmic.h"
#include "quenda/protocol.h"
#include "standins/zennor/frame.h"
#include "membernames.h"

namespace zennor {
namespace {

constexpr std::size_t kMaxIssuedKeys = 4096;
constexpr std::size_t kMaxBodiesSeen = 1u << 16;  // to tell a repeat; the oldest go first
constexpr std::uint32_t kMaxUploadBytes = 16u << 20;  // a photo; not a disk filler
constexpr std::size_t kMaxDrainBytes = 64u << 20;

// Return codes of this service besides "0000" (success) and "4400" (keys out of step).
constexpr const char* kReturnPhotoRefused = "1002";

void copy_text(char* dst, std::size_t width, const std::string& src) {
    std::memset(dst, 0, width);
    std::memcpy(dst, src.data(), src.size() < width - 1 ? src.size() : width - 1);
}

std::string code_of(const STR8583& rec) { return std::string(rec.TrCd, strnlen(rec.TrCd, quenda::kCodeWidth)); }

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
    return std::to_string(t.year) + two(t.month) + two(t.day) + two(t.hour) + two(t.minute) +
           two(t.second);
}

std::string join_path(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

// Creates the subfolders a confined relative name needs below `folder`.
void make_parents(const std::string& folder, const std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == '\\' || name[i] == '/')
            plat::create_folder(join_path(folder, name.substr(0, i)).c_str());
}

bool read_file(const std::string& path, std::string* out) {
    plat::File f;
    if (f.open(path.c_str(), plat::OpenMode::read) != plat::kOk) return false;
    out->clear();
    char buf[4096];
    for (int guard = 0; guard < 256; ++guard) {  // a control file is a few lines
        const std::ptrdiff_t n = f.read(buf, sizeof buf);
        if (n <= 0) return n == 0;
        out->append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void write_file(const std::string& path, const unsigned char* data, std::size_t count) {
    plat::File f;
    if (f.open(path.c_str(), plat::OpenMode::create) != plat::kOk) return;
    if (count != 0) f.write(data, count);
}

// Bytes that crossed one way: the frame (the first `end`) into DIR/<stem>-<frame>.bin, and
// what followed it, when anything did, into DIR/<stem>-<rest>.bin.
void write_parts(const std::string& dir, const std::string& stem, const std::vector<unsigned char>& bytes,
                 std::size_t end, const char* frame, const char* rest) {
    write_file(join_path(dir, stem + "-" + frame + ".bin"), bytes.data(), end);
    if (bytes.size() > end)
        write_file(join_path(dir, stem + "-" + rest + ".bin"), bytes.data() + end, bytes.size() - end);
}

// Whether the answer list of the record's code carries the member: what a terminal can read
// of it. The list is walked as the packer walks it.
bool answer_carries(const STR8583& rec, const char* member) {
    const MENUCON* menu = FindMenuCon(rec.TrCd);
    const ozmic::MemberInfo* m = ozmic::find_member(member);
    if (menu == nullptr || m == nullptr) return false;
    bool noEnd = false;
    return WalkList(menu->RetArray, &noEnd, [&](int, int position, const FIELDDEF&) { return position == m->position ? 1 : 0; }) != 0;
}

}  // namespace

// How the answer frame goes out: all at once, or its first pause_at bytes, then a pause or the end.
struct Service::SendPlan {
    std::size_t pause_at;
    long pause_ms;
    bool close_after_pause;
    long drip_ms = 0;  // when set, the whole frame one byte at a time
};

// An answer fault on the encoded frame: damaged in place, or sent in a way a terminal must bear.
Service::SendPlan Service::spoil_frame(const Fault& fault, const BAGHEAD& head, std::vector<unsigned char>& frame) {
    SendPlan plan{frame.size(), 0, false};
    switch (fault.kind) {
    case FaultKind::bad_header_crc: frame[kHeadBytes] ^= 1; break;
    case FaultKind::bad_body_crc: frame.back() ^= 1; break;
    case FaultKind::bad_datalen: {
        BAGHEAD h = head;
        h.DataLen = static_cast<std::int32_t>(fault.value);
        std::memcpy(frame.data(), &h, kHeadBytes);
        put_le32(frame.data() + kHeadBytes, checksum32(frame.data(), kHeadBytes));
        break;
    }
    case FaultKind::stall:
        plan.pause_at = std::min<std::size_t>(static_cast<std::size_t>(fault.after), frame.size());
        plan.pause_ms = fault.ms;
        break;
    case FaultKind::close_early:
        plan.pause_at = std::min<std::size_t>(static_cast<std::size_t>(fault.after), frame.size());
        plan.close_after_pause = true;
        break;
    case FaultKind::drip:
        plan.pause_at = 0;
        plan.drip_ms = fault.ms;
        break;
    default: break;
    }
    return plan;
}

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

/* ---- one exchange ---------------------------------------------------------------------- */

struct Service::Exchange {
    unsigned long number = 0;
    plat::Socket socket = plat::kNoSocket;
    bool capture = false;
    std::vector<unsigned char> received, sent;
    std::size_t request_end = 0;   // received bytes that are the request frame; the rest came after it
    std::size_t answer_end = 0;    // sent bytes that are the answer frame; the rest are photo blocks
    bool frame_read = false;       // request_end is set
    bool frame_sent = false;       // answer_end is set
    bool request_captured = false;
    std::string code = "unknown";  // the request's code, once its body has opened
    std::string fields;

    void field(const char* key, const std::string& value) {
        fields += ' ';
        fields += key;
        fields += '=';
        fields += log_value(value);
    }

    // Exactly n bytes, unless the peer ends or the time-out passes first.
    std::size_t recv_exact(void* buffer, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const std::ptrdiff_t r = plat::tcp_recv(socket, static_cast<char*>(buffer) + got, n - got);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        if (capture) received.insert(received.end(), static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + got);
        return got;
    }

    bool send_all(const unsigned char* data, std::size_t n) {
        std::size_t put = 0;
        while (put < n) {
            const std::ptrdiff_t r = plat::tcp_send(socket, data + put, n - put);
            if (r <= 0) break;
            put += static_cast<std::size_t>(r);
        }
        if (capture) sent.insert(sent.end(), data, data + put);
        return put == n;
    }

    // Reads to the end of the peer's stream; the number of bytes that were still coming.
    std::size_t drain() {
        std::size_t total = 0;
        unsigned char buf[4096];
        while (total < kMaxDrainBytes) {
            const std::ptrdiff_t r = plat::tcp_recv(socket, buf, sizeof buf);
            if (r <= 0) break;
            total += static_cast<std::size_t>(r);
            if (capture) received.insert(received.end(), buf, buf + r);
        }
        return total;
    }
};

Service::Service(ServiceConfig config, SignOnValues values, EventLog& log)
    : config_(std::move(config)), log_(log), values_(std::move(values)),
      random_(std::random_device{}()) {
    CreateStaticKey(reinterpret_cast<const unsigned char*>(QUENDA_SEED),
                    reinterpret_cast<unsigned char*>(static_key_));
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
    if (c.forget_keys) forget_keys();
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

bool Service::key_check_value(const char* key, unsigned char* sync) {
    // The header of any message sealed under a key carries that key's check value.
    STR8583 probe{};
    quenda::PutCode(probe.TrCd, quenda::kCodeKeyLost);
    BAGHEAD head{};
    char body[OZMIC_BODY_MAX];
    int len = 0;
    if (RetPackProc(&probe, '1', key, OZMIC_CHECK_TEXT, 0, '0', &head, body, &len) != 0) return false;
    std::memcpy(sync, head.SyncStr, 16);
    return true;
}

void Service::issue_key(const char* key, const char* terminal) {
    IssuedKey k{};
    if (!key_check_value(key, k.sync)) return;
    std::memcpy(k.key, key, 16);
    std::memcpy(k.terminal, terminal, strnlen(terminal, 4));
    std::lock_guard<std::mutex> hold(keys_lock_);
    if (issued_.size() >= kMaxIssuedKeys) issued_.erase(issued_.begin());
    issued_.push_back(k);
}

bool Service::find_issued(const unsigned char* sync, char* key_out, char* terminal_out) {
    std::lock_guard<std::mutex> hold(keys_lock_);
    for (auto it = issued_.rbegin(); it != issued_.rend(); ++it) {
        if (std::memcmp(it->sync, sync, 16) == 0) {
            std::memcpy(key_out, it->key, 17);
            std::memcpy(terminal_out, it->terminal, 5);
            return true;
        }
    }
    return false;
}

unsigned long Service::note_request(const std::string& terminal, const STR8583& req, unsigned long number) {
    // FNV-1a over the unpacked record: equal for equal plain bodies of one code.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto* p = reinterpret_cast<const unsigned char*>(&req);
    for (std::size_t i = 0; i < sizeof req; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    const BodyKey key{terminal, h};
    std::unique_lock<std::mutex> hold(repeats_lock_);
    // A terminal's repetition comes after its sign-on, which comes after the original, but
    // their threads here may run in any order: requests are noted in accept order. An
    // earlier exchange that never sends its request holds the others up a bounded time.
    note_turn_.wait_for(hold, std::chrono::seconds(3), [&] { return notes_below_ >= number; });
    unsigned long earlier = 0;
    if (quenda::IsCode(req.TrCd, quenda::kCodeSignOn)) {
        unsigned long& last = last_signon_[terminal];
        last = std::max(last, number);
    } else {
        auto it = bodies_.find(key);
        if (it == bodies_.end()) {
            if (body_order_.size() >= kMaxBodiesSeen) {
                bodies_.erase(body_order_.front());
                body_order_.pop_front();
            }
            body_order_.push_back(key);
            it = bodies_.emplace(key, 0).first;
        } else {
            const auto signon = last_signon_.find(terminal);
            if (it->second < number && signon != last_signon_.end() && signon->second > it->second &&
                signon->second < number)
                earlier = it->second;
        }
        it->second = number;
    }
    hold.unlock();
    pass_note_point(number);
    return earlier;
}

void Service::pass_note_point(unsigned long number) {
    std::lock_guard<std::mutex> hold(repeats_lock_);
    if (number < notes_below_ || !passed_.insert(number).second) return;
    while (passed_.erase(notes_below_) != 0) ++notes_below_;
    note_turn_.notify_all();
}

void Service::forget_keys() {
    std::lock_guard<std::mutex> hold(keys_lock_);
    issued_.clear();
}

void Service::fresh_key(char* out) {
    std::lock_guard<std::mutex> hold(random_lock_);
    do {
        const std::uint64_t r = random_();
        for (int i = 0; i < 16; ++i) out[i] = ozmic::kHexDigits[(r >> (4 * i)) & 15];
        out[16] = '\0';
    } while (std::memcmp(out, static_key_, 16) == 0);
}

// One file per frame and per run of photo blocks, named by exchange and code:
// NNNNNN-CODE-request.bin, -upload.bin, -answer.bin, -download.bin, each exactly the bytes
// that crossed the wire in that part (also when they are malformed or cut short).
void Service::capture_request(Exchange& x) {
    if (!x.capture || x.request_captured) return;
    x.request_captured = true;
    const std::size_t end = x.frame_read ? x.request_end : x.received.size();
    write_parts(config_.capture_dir, capture_stem(x), x.received, end, "request", "upload");
}

void Service::capture_answer(Exchange& x) {
    if (!x.capture) return;
    const std::size_t end = x.frame_sent ? std::min(x.answer_end, x.sent.size()) : x.sent.size();
    write_parts(config_.capture_dir, capture_stem(x), x.sent, end, "answer", "download");
}

std::string Service::capture_stem(const Exchange& x) {
    char number[32];
    std::snprintf(number, sizeof number, "%06lu", x.number);
    return std::string(number) + "-" + x.code;
}

void Service::serve(plat::Socket socket, unsigned long number) {
    Exchange x;
    x.number = number;
    x.socket = socket;
    x.capture = !config_.capture_dir.empty();
    plat::set_recv_timeout(socket, config_.io_timeout_ms);
    plat::set_send_timeout(socket, config_.io_timeout_ms);
    run(x);
    pass_note_point(x.number);  // when it ended before noting a request
    plat::tcp_close(&x.socket);
    capture_request(x);  // when the exchange ended before its answer
    capture_answer(x);
    log_.line("exchange=" + std::to_string(x.number) + x.fields);
}

/* ---- the stages of one exchange ---------------------------------------------------------- */

// The request as far as it has been read and opened.
struct Service::Request {
    BAGHEAD head{};
    std::size_t body_len = 0;
    unsigned char body[kMaxRequestBody + quenda::kChecksumSize];
    char key[17] = {};
    char terminal[5] = {};
    bool known = false;  // sealed under a key this service knows
    STR8583 rec{};
    std::string trcd = "?";
};

// The answer, from its record to the packed body, and the photo that follows it.
struct Service::Answer {
    STR8583 rec{};
    char key[17] = {};
    char type = '0';
    std::optional<Fault> fault;
    BAGHEAD head{};
    char body[OZMIC_BODY_MAX];
    int len = 0;
    std::string photo;  // sent after the answer when set
};

// A photo being uploaded: where it goes and what has come of it.
struct Service::Upload {
    BlockHead head;
    std::string name;  // stored under this, below the store folder
    std::string path;  // the file it is received into
    plat::File out;
    std::string counts;
    std::uint32_t total = 0;
};

void Service::run(Exchange& x) {
    Request r;
    if (!read_request(x, r)) return;
    find_key(x, r);
    if (!open_request(x, r)) return;
    Answer a;
    // Taken before the upload: an answer "4400" says the request was not run, photo and all.
    if (r.known) a.fault = faults_.take(r.trcd, FaultGroup::answer);
    if (a.fault) x.field("fault", fault_name(a.fault->kind));
    const bool not_run = a.fault && a.fault->kind == FaultKind::answer_4400;
    const std::string upload_error = receive_upload(x, r, not_run);
    const std::size_t extra = x.drain();
    if (extra != 0) x.field("extra", std::to_string(extra));
    if (!upload_error.empty()) x.field("photo-in-error", upload_error);

    build_answer(x, r, upload_error, a);
    if (!pack_answer(x, a)) return;
    x.field("answer", code_of(a.rec) + "/" + std::string(a.rec.Return, strnlen(a.rec.Return, quenda::kCodeWidth)));
    x.field("answer-keytype", std::string(1, a.type));
    // On disk before the answer goes out, so a stalled exchange already shows its request.
    capture_request(x);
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
    if (x.recv_exact(r.body, r.body_len + quenda::kChecksumSize) != r.body_len + quenda::kChecksumSize) {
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

// -- whose key: a session key this service issued (found by its check value), or the static key
void Service::find_key(Exchange& x, Request& r) {
    const char* key_name = "unknown";
    if (r.head.KeyType == '1') {
        if (find_issued(r.head.SyncStr, r.key, r.terminal)) key_name = "session";
    } else if (CheckKeySync(r.head, static_key_) == 0) {
        std::memcpy(r.key, static_key_, 17);
        key_name = "static";
    }
    x.field("key", key_name);
    r.known = std::strcmp(key_name, "unknown") != 0;
}

// -- the request opened, logged member by member, and noted to tell repeats
bool Service::open_request(Exchange& x, Request& r) {
    const int body_int = static_cast<int>(r.body_len);
    if (r.known && UnPackProc(&r.rec, r.key, OZMIC_CHECK_TEXT, &r.head, reinterpret_cast<char*>(r.body), &body_int) != 0) {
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
            x.field(("req." + std::string(m.name)).c_str(), m.secret ? std::string("(hidden)") : ozmic::format_member(r.rec, m));
    // The terminal: the one the session key was issued to, else the one the body names.
    if (r.head.KeyType != '1') std::memcpy(r.terminal, r.rec.CompCode, strnlen(r.rec.CompCode, 4));
    if (const unsigned long earlier = note_request(r.terminal, r.rec, x.number))
        x.field("repeat-of", std::to_string(earlier));
    return true;
}

// -- photo blocks follow the frame until the terminal shuts down its sending side. Returns
// why the upload failed, "" when it was stored or there was none.
std::string Service::receive_upload(Exchange& x, const Request& r, bool not_run) {
    unsigned char bh[kBlockHeadBytes];
    const std::size_t first = x.recv_exact(bh, sizeof bh);
    if (first == 0) return "";
    Upload u;
    std::string error = first != sizeof bh ? "short block head" : check_block_head(bh, &u.head);
    if (error.empty()) error = open_upload(x, r, u);
    if (error.empty()) error = receive_blocks(x, bh, u);
    if (!u.counts.empty()) x.field("blocks", u.counts);
    u.out.close();
    if (error.empty() && not_run) error = "not run";
    if (error.empty()) {
        if (std::optional<Fault> uf = faults_.take(r.trcd, FaultGroup::upload)) {
            x.field("upload-fault", fault_name(uf->kind));
            error = "refused";
        }
    }
    if (error.empty()) error = store_upload(u);
    if (error.empty()) {
        x.field("stored", u.name);
        x.field("bytes", std::to_string(u.total));
    } else if (!u.path.empty()) {
        plat::remove_path(u.path.c_str());  // nothing half-written stays behind
    }
    return error;
}

// Where the announced photo goes, and the file it is received into: "" or why it is refused.
std::string Service::open_upload(Exchange& x, const Request& r, Upload& u) {
    x.field("photo-in", u.head.name);
    // Stored under the request's PhotoFile when it names one, so subfolders survive.
    u.name = r.known && r.rec.PhotoFile[0] != '\0' ? std::string(r.rec.PhotoFile, strnlen(r.rec.PhotoFile, sizeof r.rec.PhotoFile))
                                                   : u.head.name;
    if (!r.known) return "request under an unknown key";
    if (plat::path_leaves_folder(u.name.c_str())) return "name leaves the folder";
    if (u.head.length == 0 || u.head.length > kMaxUploadBytes) return "file length " + std::to_string(u.head.length);
    make_parents(config_.store_dir, u.name);
    // Received under a name of this exchange and renamed once whole: an abandoned
    // attempt served late must not truncate or remove what a repeat stored.
    u.path = join_path(config_.store_dir, u.name) + ".part-" + std::to_string(x.number);
    if (u.out.open(u.path.c_str(), plat::OpenMode::create) != plat::kOk) return "cannot create " + u.name;
    return "";
}

// The blocks, the first head already read into bh, until the announced length has come.
std::string Service::receive_blocks(Exchange& x, unsigned char* bh, Upload& u) {
    unsigned char data[kMaxBlockData + quenda::kChecksumSize];
    for (int block = 0;; ++block) {
        if (block > 0) {
            if (x.recv_exact(bh, kBlockHeadBytes) != kBlockHeadBytes) return "short block head";
            const std::string bad = check_block_head(bh, &u.head);
            if (!bad.empty()) return bad;
        }
        if (u.head.count < 1 || u.head.count > static_cast<std::int32_t>(kMaxBlockData))
            return "block count " + std::to_string(u.head.count);
        const std::size_t n = static_cast<std::size_t>(u.head.count);
        if (x.recv_exact(data, n + quenda::kChecksumSize) != n + quenda::kChecksumSize) return "short block data";
        if (checksum32(data, n) != get_le32(data + n)) return "block data checksum";
        if (u.out.write(data, n) != static_cast<std::ptrdiff_t>(n)) return "cannot write " + u.name;
        u.counts.append(u.counts.empty() ? "" : ",").append(std::to_string(u.head.count)).append("/").append(std::to_string(u.head.number));
        u.total += static_cast<std::uint32_t>(n);
        if (u.total >= u.head.length) return "";
    }
}

// The received file under its own name: "" or why not.
std::string Service::store_upload(const Upload& u) {
    char from[1024], to[1024];
    std::error_code ec;
    if (plat::native_path(u.path.c_str(), from, sizeof from) < 0 ||
        plat::native_path(join_path(config_.store_dir, u.name).c_str(), to, sizeof to) < 0)
        ec = std::make_error_code(std::errc::filename_too_long);
    else
        std::filesystem::rename(from, to, ec);  // replaces an older copy
    return ec ? "cannot store " + u.name : "";
}

// -- the answer
void Service::build_answer(Exchange& x, const Request& r, const std::string& upload_error, Answer& a) {
    if (!r.known) {
        // Keys out of step: say so under the static key, so the terminal signs on again.
        a.rec.BagType = '0';
        quenda::PutCode(a.rec.TrCd, quenda::kCodeKeyLost);
        quenda::PutCode(a.rec.Return, quenda::kCodeKeyLost);
        std::memcpy(a.key, static_key_, 17);
        return;
    }
    std::memcpy(a.key, r.key, 17);
    a.type = r.head.KeyType == '1' ? '1' : '0';
    a.rec = r.rec;
    quenda::PutCode(a.rec.Return, quenda::kReturnOk);
    // The card's photo goes with an answer that can carry one when the request named none.
    if (a.rec.PhotoFile[0] == '\0' && r.rec.SCardNo != 0) {
        const std::string card = "card" + std::to_string(r.rec.SCardNo) + ".jpg";
        plat::File probe;
        if (probe.open(join_path(config_.photo_dir, card).c_str(), plat::OpenMode::read) == plat::kOk)
            copy_text(a.rec.PhotoFile, sizeof a.rec.PhotoFile, card);
    }
    if (a.fault && a.fault->kind == FaultKind::refuse_signon) {
        copy_text(a.rec.Return, sizeof a.rec.Return, a.fault->ret);
    } else if (r.trcd == quenda::kCodeSignOn) {
        sign_on(x, r.rec, a.rec, a.fault && a.fault->kind == FaultKind::empty_key);
    }
    if (!upload_error.empty()) copy_text(a.rec.Return, sizeof a.rec.Return, kReturnPhotoRefused);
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
        quenda::PutCode(a.rec.TrCd, quenda::kCodeKeyLost);
        copy_text(a.rec.Return, sizeof a.rec.Return, a.fault->ret);
    }
    if (a.fault && a.fault->kind == FaultKind::wrong_key) fresh_key(a.key);
}

// A sign-on's answer: the session key it issues, the settlement date, the clock and the journal.
void Service::sign_on(Exchange& x, const STR8583& req, STR8583& ans, bool no_key) {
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
    if (!no_key) issue_key(fresh, req.CompCode);
    x.field("journal", std::to_string(ans.NewFromJournal));
    x.field("settle-date", ans.SettleDate);
    x.field("clock", ans.JDateTime);
}

// The answer's photo chosen, its flag set, and the answer packed once.
bool Service::pack_answer(Exchange& x, Answer& a) {
    std::string refused;
    if (quenda::IsCode(a.rec.Return, quenda::kReturnOk) && !quenda::IsCode(a.rec.TrCd, quenda::kCodeKeyLost))
        a.photo = choose_photo(a.rec, &refused);
    if (RetPackProc(&a.rec, a.type, a.key, OZMIC_CHECK_TEXT, 0, '0', &a.head, a.body, &a.len) != 0) {
        x.field("error", "answer does not pack");
        return false;
    }
    if (!refused.empty()) x.field("photo-out-refused", refused);
    return true;
}

// -- a photo follows when the answer, as the terminal will read it, names one we hold. The
// terminal reads what the code's answer list carries, so that decides, not the record. An
// answer that says a photo follows when none does would fail the terminal's download: the
// flag is set from what is sent, and without the flag in the list nothing follows. Returns
// the photo, "" for none; *refused: a name that leaves the photo folder.
std::string Service::choose_photo(STR8583& ans, std::string* refused) {
    const bool names = answer_carries(ans, "PhotoFile");
    const bool flags = answer_carries(ans, "PhotoYesNo");
    const std::string name = names ? std::string(ans.PhotoFile, strnlen(ans.PhotoFile, FieldValueLimit(DT_TEXT, sizeof ans.PhotoFile)))
                                   : std::string();
    if (name.empty() && !(flags && ans.PhotoYesNo == '1')) return "";
    std::string photo;
    plat::File probe;
    if (name.empty()) {
    } else if (plat::path_leaves_folder(name.c_str())) {
        *refused = name;
    } else if (probe.open(join_path(config_.photo_dir, name).c_str(), plat::OpenMode::read) == plat::kOk) {
        photo = name;
    }
    ans.PhotoYesNo = photo.empty() ? '0' : '1';
    return flags ? photo : std::string();
}

// -- send, misbehaving when told to. False when the exchange ends here.
bool Service::send_answer(Exchange& x, const Answer& a) {
    std::vector<unsigned char> frame = encode_frame(a.head, reinterpret_cast<const unsigned char*>(a.body), static_cast<std::size_t>(a.len));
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

// -- the photo, block by block. False when the exchange ends here.
bool Service::send_photo(Exchange& x, const std::string& trcd, const std::string& photo) {
    std::optional<Fault> pf = faults_.take(trcd, FaultGroup::photo_out);
    if (pf) x.field("photo-fault", fault_name(pf->kind));
    plat::File in;
    if (in.open(join_path(config_.photo_dir, photo).c_str(), plat::OpenMode::read) != plat::kOk) {
        x.field("result", "photo vanished");
        return false;
    }
    const std::int64_t length = in.length();
    const std::string announced = announced_name(photo);
    unsigned char piece[kMaxBlockData];
    std::int32_t number = 0;
    std::string counts;
    std::uint32_t sent_total = 0;
    for (;;) {
        const std::ptrdiff_t n = in.read(piece, sizeof piece);
        if (n < 0) {
            x.field("result", "photo read failed");
            return false;
        }
        if (n == 0 && number > 0) break;
        std::vector<unsigned char> block = encode_block(announced, OZMIC_CHECK_TEXT, static_cast<std::uint32_t>(length), number, piece, static_cast<std::int32_t>(n));
        if (n == 0) block.resize(kBlockHeadBytes);  // an empty photo is a head alone
        if (pf && number == 0 && !spoil_first_block(x, *pf, block, static_cast<std::size_t>(n))) return false;
        if (!send_block(x, pf, block)) {
            x.field("result", "photo send failed");
            return false;
        }
        counts.append(counts.empty() ? "" : ",").append(std::to_string(n)).append("/").append(std::to_string(number));
        sent_total += static_cast<std::uint32_t>(n);
        ++number;
        if (n == 0) break;
    }
    x.field("photo-out", photo);
    x.field("photo-out-blocks", counts);
    x.field("photo-out-bytes", std::to_string(sent_total));
    return true;
}

// One block, all at once or, under photo-drip, one byte at a time. False when the terminal
// is gone.
bool Service::send_block(Exchange& x, const std::optional<Fault>& pf, const std::vector<unsigned char>& block) {
    if (!pf || pf->kind != FaultKind::photo_drip) return x.send_all(block.data(), block.size());
    for (unsigned char byte : block) {
        if (!x.send_all(&byte, 1)) return false;
        plat::sleep_ms(static_cast<unsigned>(pf->ms));
    }
    return true;
}

// A photo fault on the first block (n data bytes): false when it ends the exchange.
bool Service::spoil_first_block(Exchange& x, const Fault& pf, std::vector<unsigned char>& block, std::size_t n) {
    if (pf.kind == FaultKind::photo_short) {
        x.send_all(block.data(), n > 0 ? kBlockHeadBytes + n / 2 : kBlockHeadBytes / 2);
        x.field("result", "photo cut short");
        return false;
    }
    if (pf.kind == FaultKind::photo_corrupt) block.back() ^= 1;
    if (pf.kind == FaultKind::photo_bad_count) {
        put_le32(block.data() + quenda::kBlockDataLenAt, static_cast<std::uint32_t>(pf.value));
        put_le32(block.data() + quenda::kBlockHeadChecksumAt, checksum32(block.data(), quenda::kBlockHeadChecksumAt));
    }
    return true;
}

}  // namespace zennor
