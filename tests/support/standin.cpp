/*
 * Runs zennor-standin as a child process for tests and talks to it with a bare client of its own.
 * StandIn::start spawns the service and learns its port from the first line it prints; control
 * replaces its fault rules while it runs, and exchanges and captured read back what it logged and
 * recorded. The bare client builds a frame with request_frame, carries it over one connection with
 * exchange_bytes and takes the answer apart with parse_answer; bare_sign_on chains the three under
 * the static key. The file, folder and program helpers serve both halves and the tests themselves.
 */
#include "tests/support/standin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "keymaterial.h"
#include "ozmic.h"
#include "standins/zennor/frame.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace testsupport {

// Stretches the waits for child processes and log lines: 15000 becomes 45000 on Windows. The
// socket timeouts in exchange_bytes are used as given.
unsigned scaled_ms(unsigned ms) {
#ifdef _WIN32
    return ms * 3;  // the Windows build runs under Wine here
#else
    return ms;
#endif
}

namespace {

// This process's standard input and standard error swapped for two files while it lives, so
// that a child started meanwhile inherits them (plat::Process passes both on).
class StdHandlesSwap {
public:
    // Opens both files before touching the standard handles and swaps them only if every step
    // worked. When ok() is false the handles are as they were, and a child must not be started,
    // since it would inherit the wrong ones.
    StdHandlesSwap(const fs::path& in, const fs::path& err) {
#ifdef _WIN32
        // The TRUE makes the handles inheritable; without it the child could not use them.
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        in_ = CreateFileA(in.string().c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING, 0, nullptr);
        err_ = CreateFileA(err.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           0, nullptr);
        ok_ = in_ != INVALID_HANDLE_VALUE && err_ != INVALID_HANDLE_VALUE;
        saved_in_ = GetStdHandle(STD_INPUT_HANDLE);
        saved_err_ = GetStdHandle(STD_ERROR_HANDLE);
        if (ok_) {
            SetStdHandle(STD_INPUT_HANDLE, in_);
            SetStdHandle(STD_ERROR_HANDLE, err_);
        }
#else
        // Text still buffered for stderr has to go to the old target before descriptor 2 points at
        // the file.
        std::fflush(stderr);
        saved_in_ = ::dup(0);
        saved_err_ = ::dup(2);
        const int in_fd = ::open(in.c_str(), O_RDONLY);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ok_ = saved_in_ >= 0 && saved_err_ >= 0 && in_fd >= 0 && err_fd >= 0;
        if (ok_) {
            ::dup2(in_fd, 0);
            ::dup2(err_fd, 2);
        }
        // dup2 has put copies at 0 and 2, so these originals are surplus and would otherwise leak
        // into the child. Each is tested alone because one open may have failed while the other
        // worked.
        if (in_fd >= 0) ::close(in_fd);
        if (err_fd >= 0) ::close(err_fd);
#endif
    }
    // Restores the saved handles whether or not the swap took place; after a refused swap this
    // changes nothing. A saved descriptor of -1 means dup failed, so there is nothing to put back.
    ~StdHandlesSwap() {
#ifdef _WIN32
        SetStdHandle(STD_INPUT_HANDLE, saved_in_);
        SetStdHandle(STD_ERROR_HANDLE, saved_err_);
        if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
        if (err_ != INVALID_HANDLE_VALUE) CloseHandle(err_);
#else
        if (saved_in_ >= 0) {
            ::dup2(saved_in_, 0);
            ::close(saved_in_);
        }
        if (saved_err_ >= 0) {
            ::dup2(saved_err_, 2);
            ::close(saved_err_);
        }
#endif
    }
    // A copy would restore and close the same handles a second time.
    StdHandlesSwap(const StdHandlesSwap&) = delete;
    StdHandlesSwap& operator=(const StdHandlesSwap&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
#ifdef _WIN32
    HANDLE in_ = INVALID_HANDLE_VALUE, err_ = INVALID_HANDLE_VALUE, saved_in_ = nullptr, saved_err_ = nullptr;
#else
    int saved_in_ = -1, saved_err_ = -1;
#endif
};

std::string without_cr(std::string s) {
    std::erase(s, '\r');  // Windows' text mode writes CR LF
    return s;
}

}  // namespace

// Returns the program's exit status, -2 if it could not be started, or -1 if it did not end in
// time; in the last two cases out and err are left untouched. The run-*.txt files in dir are
// overwritten by each call, and the swap affects the whole process, so calls must not overlap.
int run_program(const std::string& name, const std::vector<std::string>& args, const std::string& input,
                const fs::path& dir, std::string* out, std::string* err, unsigned timeout_ms) {
    const std::string exe = program(name).string();
    // The pointers refer into exe and args, which both outlive the spawn.
    std::vector<const char*> argv{exe.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    write_text(dir / "run-in.txt", input);
    plat::Process p;
    int spawned = plat::kIo;
    {
        // The swap lasts just for the spawn, so this process has its own stderr back before it
        // waits.
        StdHandlesSwap swap(dir / "run-in.txt", dir / "run-err.txt");
        if (swap.ok()) spawned = p.spawn(argv.data(), (dir / "run-out.txt").string().c_str());
    }
    if (spawned != plat::kOk) return -2;
    int status = -1;
    if (p.wait(scaled_ms(timeout_ms), &status) != plat::kOk) return -1;
    if (out != nullptr) *out = without_cr(read_text(dir / "run-out.txt"));
    if (err != nullptr) *err = without_cr(read_text(dir / "run-err.txt"));
    return status;
}

TempDir::TempDir(const std::string& prefix) {
    static unsigned counter = 0;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / (prefix + "-" + std::to_string(plat::current_process_id()) + "-" +
                                                  std::to_string(stamp % 1000000) + "-" + std::to_string(counter++));
        std::error_code ec;
        // False for a folder that already exists, so a taken name leads to the next counter value.
        // Only a folder made by this very call is adopted, which matters because the destructor
        // deletes it with all its contents.
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
    if (std::getenv("CC_KEEP_TEMP") != nullptr) {  // for looking into a failed test
        std::fprintf(stderr, "kept %s\n", path_.string().c_str());
        return;
    }
    // The error_code form keeps a failed removal from throwing out of a destructor; what cannot be
    // removed stays behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// A file that cannot be opened reads as empty text. StandIn::start relies on this while it polls
// for output.
std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<unsigned char> read_bytes(const fs::path& p) {
    const std::string s = read_text(p);
    return std::vector<unsigned char>(s.begin(), s.end());
}

void write_bytes(const fs::path& p, const std::vector<unsigned char>& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes count up and wrap at 251, so with seed 250 they run 250, 0, 1. As 1024 % 251 is 20,
// neighbouring 1024-byte blocks start with different values (0, 20, 40 with seed 0), and swapped
// blocks show up in a comparison. Seeds 251 apart give the same bytes.
std::vector<unsigned char> pattern_bytes(std::size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i + seed) % 251);
    return v;
}

// Test programs are looked for beside the running executable, or in the current folder if its path
// cannot be had.
fs::path bin_dir() {
    char buf[4096];
    if (plat::executable_path(buf, sizeof buf) < 0) return fs::current_path();
    return fs::path(buf).parent_path();
}

fs::path program(const std::string& name) {
#ifdef _WIN32
    return bin_dir() / (name + ".exe");
#else
    return bin_dir() / name;
#endif
}

/* ---- the stand-in ---- */

namespace {
// "<Suite>.<Test>-<pid>-<n>" for the running test (the program's name outside a test).
std::string capture_name() {
    static unsigned counter = 0;
    std::string name = "standin";
    if (const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(t->test_suite_name()) + "." + t->name();
    // Names of parameterized tests contain slashes, which would turn into subfolders:
    // "A/Suite.Test/0" becomes "A_Suite.Test_0".
    for (char& c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-'))
            c = '_';
    return name + "-" + std::to_string(plat::current_process_id()) + "-" + std::to_string(counter++);
}
}  // namespace

bool StandIn::start(const fs::path& folder, const std::vector<std::string>& args, std::string* why) {
    folder_ = folder;
    capture_ = folder_ / "capture";
    std::error_code ec;
    fs::create_directories(photos(), ec);
    std::vector<std::string> all = {program("zennor-standin").string(),
                                    "--port",
                                    "0",
                                    "--photos",
                                    photos().string(),
                                    "--control",
                                    (folder_ / "control.txt").string(),
                                    "--log",
                                    (folder_ / "standin.log").string()};
    bool capturing = false;
    // A caller's own --capture wins over CC_STANDIN_CAPTURE, and capture_ has to follow it because
    // captured() looks there. The bound skips a --capture that comes last and has no value.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--capture") {
            capture_ = args[i + 1];
            capturing = true;
        }
    const char* keep = std::getenv("CC_STANDIN_CAPTURE");
    if (!capturing && keep != nullptr && *keep != '\0') {
        capture_ = fs::path(keep) / capture_name();
        all.push_back("--capture");
        all.push_back(capture_.string());
    }
    fs::create_directories(capture_, ec);
    all.insert(all.end(), args.begin(), args.end());
    // Pointers are taken once the list is complete; a later push_back could move the strings and
    // leave them dangling.
    std::vector<const char*> argv;
    for (const std::string& a : all) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const fs::path out = folder_ / "stdout.txt";
    // Cleared first so that the system error reported below belongs to this spawn and not to an
    // earlier call.
    plat::clear_os_error();
    int err = process_.spawn(argv.data(), out.string().c_str());
    if (err != plat::kOk) {
        char os[256];
        const long code = plat::last_os_error(os, sizeof os);
        if (why)
            *why = std::string("cannot start zennor-standin: ") + plat::error_name(err) + " (system error " +
                   std::to_string(code) + ": " + os + ")";
        return false;
    }
    const std::uint32_t start = plat::tick_count();
    // The unsigned difference stays right when the 32-bit tick count wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms.
    while (plat::tick_count() - start < scaled_ms(15000)) {
        const std::string text = read_text(out);
        // The newline shows that the number is complete; without this test "54" could be taken
        // from a half-written "54321".
        const std::size_t nl = text.find('\n');
        if (nl != std::string::npos) {
            port_ = static_cast<std::uint16_t>(std::stoul(text.substr(0, nl)));
            return port_ != 0;
        }
        int code = 0;
        // A wait of 0 just asks whether the child has ended, so a service that quits at once is
        // reported without sitting out the full time.
        if (process_.wait(0, &code) == plat::kOk) {
            if (why) *why = "zennor-standin ended with " + std::to_string(code);
            return false;
        }
        plat::sleep_ms(10);
    }
    if (why) *why = "zennor-standin printed no port";
    stop();
    return false;
}

// Harmless before start or when called twice, as it acts only on a running process. The kill can
// cut a log line short, which exchanges() then drops.
void StandIn::stop() {
    if (process_.running()) {
        process_.kill();
        process_.wait(scaled_ms(10000));
    }
}

void StandIn::control(const std::string& text) const {
    // Written aside and renamed, so the service never reads half a file.
    const fs::path tmp = folder_ / "control.tmp";
    write_text(tmp, text);
    std::error_code ec;
    fs::rename(tmp, folder_ / "control.txt", ec);
}

// Finds the file by both ends of its name: number 7 and part "answer" match "000007-", anything,
// "-answer.bin". The size test keeps the offset in compare from going below zero. No match or an
// unreadable folder gives an empty result, just like an empty capture.
std::vector<unsigned char> StandIn::captured(unsigned long number, const std::string& part) const {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%06lu-", number);
    const std::string suffix = "-" + part + ".bin";
    std::error_code ec;
    for (fs::directory_iterator it(capture_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return read_bytes(it->path());
    }
    return {};
}

// Joins what went one way in an exchange: the answer and its downloaded photo, or the request and
// its uploaded one. Without a photo it is the first part alone.
std::vector<unsigned char> StandIn::captured_stream(unsigned long number, bool answer) const {
    std::vector<unsigned char> out = captured(number, answer ? "answer" : "request");
    const std::vector<unsigned char> more = captured(number, answer ? "download" : "upload");
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

std::string StandIn::log_text() const { return read_text(folder_ / "standin.log"); }

std::vector<LogLine> StandIn::exchanges() const {
    std::string text = log_text();
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);  // a line still being written
    std::vector<LogLine> out = ParseExchangeLines(text);
    // Logged as they end (a stalled one late); numbered as they were accepted.
    auto number = [](const LogLine& l) {
        auto it = l.find("exchange");
        // The leading "0" turns an empty value into 0 where stoul would throw; other numbers keep
        // their value, as the base is 10.
        return it == l.end() ? 0ul : std::stoul("0" + it->second);
    };
    std::stable_sort(out.begin(), out.end(), [&](const LogLine& a, const LogLine& b) { return number(a) < number(b); });
    return out;
}

// On timeout this returns the exchanges logged so far, so the caller must check the size. The log
// is read once even with a timeout of 0.
std::vector<LogLine> StandIn::wait_exchanges(std::size_t n, unsigned timeout_ms) const {
    const std::uint32_t start = plat::tick_count();
    std::vector<LogLine> got = exchanges();
    while (got.size() < n && plat::tick_count() - start < scaled_ms(timeout_ms)) {
        plat::sleep_ms(5);
        got = exchanges();
    }
    return got;
}

/* ---- the bare client ---- */

std::string static_key() {
    unsigned char key[17] = {};
    CreateStaticKey(reinterpret_cast<const unsigned char*>(QUENDA_SEED), key);
    // Takes exactly 16 bytes, so a zero byte within the key does not shorten the string.
    return std::string(reinterpret_cast<char*>(key), 16);
}

// key_type must suit the key, as bare_sign_on pairs '0' with the static key. Returns an empty
// frame if the record cannot be packed.
std::vector<unsigned char> request_frame(const STR8583& rec, char key_type, const std::string& key) {
    BAGHEAD head{};
    char body[2048] = {};
    int len = 0;
    if (PackProc(&rec, key_type, key.c_str(), OZMIC_CHECK_TEXT, 0, '0', &head, body, &len) != 0) return {};
    return zennor::encode_frame(head, reinterpret_cast<unsigned char*>(body), static_cast<std::size_t>(len));
}

// True means only that the connection was made; the answer may still be empty or cut short, which
// parse_answer has to judge.
bool exchange_bytes(std::uint16_t port, const std::vector<unsigned char>& bytes, std::vector<unsigned char>* answer,
                    unsigned timeout_ms) {
    answer->clear();
    plat::net_start();
    plat::SocketGuard s;
    if (plat::tcp_socket(s.ptr()) != plat::kOk) return false;
    if (plat::tcp_connect(s.get(), "127.0.0.1", port) != plat::kOk) return false;
    plat::set_recv_timeout(s.get(), timeout_ms);
    plat::set_send_timeout(s.get(), timeout_ms);
    std::size_t put = 0;
    while (put < bytes.size()) {
        const std::ptrdiff_t n = plat::tcp_send(s.get(), bytes.data() + put, bytes.size() - put);
        // A failed send does not end the exchange, since the service may have answered before it
        // stopped reading.
        if (n <= 0) break;
        put += static_cast<std::size_t>(n);
    }
    // Closes the sending side alone: the service sees the end of the request while its answer can
    // still arrive.
    plat::tcp_shutdown(s.get(), plat::Shut::send);
    unsigned char buf[8192];
    // Reading ends when the peer closes, when a receive fails or times out, or at about 64 MiB.
    while (answer->size() < (64u << 20)) {
        const std::ptrdiff_t n = plat::tcp_recv(s.get(), buf, sizeof buf);
        if (n <= 0) break;
        answer->insert(answer->end(), buf, buf + n);
    }
    return true;
}

// Stops at the first part that does not hold and returns what was found up to there. With frame_ok
// false, the key, record and photo fields were not filled.
ParsedAnswer parse_answer(const std::vector<unsigned char>& bytes, const std::string& key) {
    ParsedAnswer a;
    if (bytes.size() < zennor::kHeadPartBytes) return a;
    std::size_t len = 0;
    if (!zennor::check_head_part(bytes.data(), zennor::kMaxAnswerBody, &a.head, &len).empty()) return a;
    // The body is followed by 4 checksum bytes, which must have arrived before check_body looks at
    // them.
    if (bytes.size() < zennor::kHeadPartBytes + len + 4) return a;
    const unsigned char* body = bytes.data() + zennor::kHeadPartBytes;
    if (!zennor::check_body(body, len).empty()) return a;
    a.frame_ok = true;
    a.frame_bytes = zennor::kHeadPartBytes + len + 4;
    // Kept apart from unpacked, so a test can tell an answer under another key from one whose body
    // does not unpack.
    a.key_ok = CheckKeySync(a.head, key.c_str()) == 0;
    const int ilen = static_cast<int>(len);
    a.unpacked =
        UnRetPackProc(&a.rec, key.c_str(), OZMIC_CHECK_TEXT, &a.head, reinterpret_cast<const char*>(body), &ilen) == 0;
    std::size_t at = a.frame_bytes;
    // The subtraction cannot wrap, because at moves forward only over bytes already found to be
    // there.
    while (bytes.size() - at >= zennor::kBlockHeadBytes) {
        zennor::BlockHead h;
        if (!zennor::check_block_head(bytes.data() + at, &h).empty()) break;
        ParsedAnswer::Block b{h.name, h.length, h.number, h.count, false};
        at += zennor::kBlockHeadBytes;
        // A count outside 1 to 1024 or data cut short leaves data_ok false and adds nothing to
        // photo. Data with a wrong checksum is added all the same, so check data_ok of the blocks
        // before comparing photo.
        if (h.count > 0 && h.count <= 1024 && bytes.size() - at >= static_cast<std::size_t>(h.count) + 4) {
            const std::size_t n = static_cast<std::size_t>(h.count);
            b.data_ok = zennor::checksum32(bytes.data() + at, n) == zennor::get_le32(bytes.data() + at + n);
            a.photo.insert(a.photo.end(), bytes.data() + at, bytes.data() + at + n);
            at += n + 4;
        }
        a.blocks.push_back(b);
        // A head with count 0 carries no data and ends the photo; an empty photo is such a head
        // alone.
        if (h.count <= 0) break;
    }
    return a;
}

// Cuts the data into blocks numbered from 0, each announcing the total size: 2500 bytes give 1024,
// 1024 and 452 under numbers 0, 1 and 2. Empty data gives no block at all, not even a lone head.
std::vector<unsigned char> photo_blocks(const std::string& photo_file, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out;
    const std::string name = zennor::announced_name(photo_file);
    std::int32_t number = 0;
    for (std::size_t at = 0; at < data.size(); at += 1024, ++number) {
        const std::size_t n = std::min<std::size_t>(1024, data.size() - at);
        std::vector<unsigned char> b =
            zennor::encode_block(name, OZMIC_CHECK_TEXT, static_cast<std::uint32_t>(data.size()), number,
                                 data.data() + at, static_cast<std::int32_t>(n));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Returns the session key, or an empty string on any failure. *answer is filled before the result
// is judged, so a test can look at a refusal; it stays untouched if no connection was made.
std::string bare_sign_on(std::uint16_t port, STR8583* answer) {
    // Zeroed first, because the copies below bring no terminator with them.
    STR8583 rec{};
    rec.BagType = '0';
    std::memcpy(rec.TrCd, "3700", 4);
    std::memcpy(rec.CompCode, "0001", 4);
    std::memcpy(rec.IP, "127.0.0.1", 9);
    const std::string key = static_key();
    std::vector<unsigned char> ans;
    if (!exchange_bytes(port, request_frame(rec, '0', key), &ans)) return {};
    ParsedAnswer a = parse_answer(ans, key);
    if (answer != nullptr) *answer = a.rec;
    if (!a.unpacked || std::strncmp(a.rec.Return, "0000", 4) != 0) return {};
    // A key that fills all 16 bytes has no terminator within that length, so the search for one is
    // bounded.
    return std::string(a.rec.Dynamickey, strnlen(a.rec.Dynamickey, 16));
}

}  // namespace testsupport
