/* Test support: a temporary folder, the stand-in data service as a child process, and a
 * bare client that speaks the wire format without the client library. Every wait here is
 * bounded. */
#ifndef CC_TEST_SUPPORT_STANDIN_H
#define CC_TEST_SUPPORT_STANDIN_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "str8583.h"
#include "tests/support/exchange_log.h"

namespace testsupport {

/* Longer under Wine, whose processes start slowly. */
unsigned scaled_ms(unsigned ms);

/* A fresh folder under the system's temporary folder, removed with everything in it. */
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "cc-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_text(const std::filesystem::path& p, const std::string& text);
std::string read_text(const std::filesystem::path& p);
std::vector<unsigned char> read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes);
/* Bytes 0, 1, 2, ... (mod 251), so misplaced blocks show. */
std::vector<unsigned char> pattern_bytes(std::size_t n, unsigned seed = 0);

/* The folder of the running test program, where every built program lies. */
std::filesystem::path bin_dir();
/* A program of the build by its base name ("zennor-standin"), or a copy of one by its full
 * path without ".exe": ".exe" added on Windows. */
std::filesystem::path program(const std::string& name);

/* Runs a program of the build (program(name)) with args to its end, at most timeout_ms
 * (scaled): its standard input reads the text `input`, its standard output and standard
 * error go to *out and *err (carriage returns dropped), through files in `dir`. Its exit
 * status; -1 when it did not end in time; -2 when it did not start. */
int run_program(const std::string& name, const std::vector<std::string>& args, const std::string& input,
                const std::filesystem::path& dir, std::string* out, std::string* err = nullptr,
                unsigned timeout_ms = 30000);

/* zennor-standin on a free loopback port, in its own folder (photos/, control,
 * log, capture/). Killed when the object goes. */
class StandIn {
public:
    StandIn() = default;
    ~StandIn() { stop(); }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    /* Starts it in `folder` with extra command-line arguments; false with a reason. */
    bool start(const std::filesystem::path& folder, const std::vector<std::string>& args = {},
               std::string* why = nullptr);
    void stop();
    std::uint16_t port() const { return port_; }
    std::filesystem::path photos() const { return folder_ / "photos"; }
    /* Uploads are stored where downloads are served from, so photos can go both ways. */
    std::filesystem::path store() const { return photos(); }
    /* Where its --capture goes: the folder given in the arguments, else, when the
     * environment names CC_STANDIN_CAPTURE, a fresh folder below that one (so a failing
     * test's traffic can be kept and read with frameinspect), else folder/capture. */
    std::filesystem::path capture() const { return capture_; }
    /* The captured part of exchange `number`, whatever its code: part is "request",
     * "upload", "answer" or "download"; empty when there is no such file. */
    std::vector<unsigned char> captured(unsigned long number, const std::string& part) const;
    /* Request and upload (or answer and download) joined: the bytes of one direction. */
    std::vector<unsigned char> captured_stream(unsigned long number, bool answer) const;

    /* Hands it a control text, taken at its next accepted connection. */
    void control(const std::string& text) const;
    /* Every exchange line so far ("exchange=N ..."), in the order the connections were
     * accepted (the log has them in the order they ended). */
    std::vector<LogLine> exchanges() const;
    /* Waits until at least n exchange lines are there; returns them (fewer on time-out). */
    std::vector<LogLine> wait_exchanges(std::size_t n, unsigned timeout_ms = 20000) const;
    /* The raw lines of the log. */
    std::string log_text() const;

private:
    plat::Process process_;
    std::filesystem::path folder_;
    std::filesystem::path capture_;
    std::uint16_t port_ = 0;
};

/* ---- A client that speaks the wire directly (Ozmic for the body, its own frames) ---- */

/* The static key, derived as every side derives it. */
std::string static_key();

/* Header and body of a request packed by Ozmic, framed with checksums. Empty on failure. */
std::vector<unsigned char> request_frame(const STR8583& rec, char key_type, const std::string& key);

/* One exchange: connect, send `bytes`, shut down sending, read until the server closes.
 * What came back (possibly nothing); false when no connection was made. */
bool exchange_bytes(std::uint16_t port, const std::vector<unsigned char>& bytes, std::vector<unsigned char>* answer,
                    unsigned timeout_ms = 10000);

/* An answer frame taken apart: header, checks, the unpacked record, then photo blocks. */
struct ParsedAnswer {
    bool frame_ok = false; /* both checksums right and the length in range */
    BAGHEAD head{};
    bool key_ok = false; /* CheckKeySync against the key given */
    bool unpacked = false;
    STR8583 rec{};
    struct Block {
        std::string name;
        std::uint32_t length;
        std::int32_t number;
        std::int32_t count;
        bool data_ok;
    };
    std::vector<Block> blocks;
    std::vector<unsigned char> photo; /* the blocks' data, joined */
    std::size_t frame_bytes = 0;
};
ParsedAnswer parse_answer(const std::vector<unsigned char>& bytes, const std::string& key);

/* Photo blocks for a file, as a terminal sends them after its request frame. */
std::vector<unsigned char> photo_blocks(const std::string& photo_file, const std::vector<unsigned char>& data);

/* A sign-on through the bare client: the session key it was given, or "" on failure. */
std::string bare_sign_on(std::uint16_t port, STR8583* answer = nullptr);

}  // namespace testsupport

#endif
