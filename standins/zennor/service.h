/* The stand-in data service: one exchange per connection, as a terminal expects of the
 * real one. Signs terminals on, recognises the session keys it issued, echoes every other
 * transaction with Return "0000", stores uploaded photos and sends named ones back. */
#ifndef ZENNOR_SERVICE_H
#define ZENNOR_SERVICE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "standins/zennor/control.h"
#include "str8583.h"

namespace zennor {

struct ServiceConfig {
    std::string photo_dir = ".";   /* photos for download are read from here */
    std::string store_dir = ".";   /* uploaded photos are written here */
    std::string capture_dir;       /* when set: each frame and block run of every exchange */
    unsigned io_timeout_ms = 10000;
};

/* One line per event, flushed at once: tests read it while the service runs. */
class EventLog {
public:
    explicit EventLog(std::FILE* out) : out_(out) {}
    void line(const std::string& text);

private:
    std::mutex lock_;
    std::FILE* out_;
};

/* Makes a value safe for a "key=value" log field: blanks, '%' and bytes outside printable
 * ASCII become %XX. */
std::string log_value(const std::string& s);

class Service {
public:
    Service(ServiceConfig config, SignOnValues values, EventLog& log);

    /* Loads and removes the control file when there is one (called at each accepted
     * connection, before its exchange runs). */
    void poll_control(const std::string& path);
    /* Applies "name=value" like a control file's set line. */
    bool set(const std::string& name, const std::string& value, std::string* why);

    /* Numbers exchanges in the order their connections were accepted. */
    unsigned long next_number() { return ++exchanges_; }
    /* Runs exchange `number` on an accepted connection and closes it. */
    void serve(plat::Socket socket, unsigned long number);

private:
    struct IssuedKey {
        unsigned char sync[16];
        char key[17];
        char terminal[5];  /* CompCode of the sign-on it was issued to */
    };
    struct Exchange;
    using BodyKey = std::pair<std::string, std::uint64_t>;  /* terminal, hash of the plain body */

    void issue_key(const char* key, const char* terminal);
    bool find_issued(const unsigned char* sync, char* key_out, char* terminal_out);
    /* Notes the opened request of exchange `number`, in the order the exchanges were
     * accepted (it waits, a bounded time, for the earlier ones). A sign-on counts for its
     * terminal; for any other code, when the same plain body came from the same terminal
     * in an earlier exchange and the terminal signed on since, that exchange's number is
     * returned, else 0. */
    unsigned long note_request(const std::string& terminal, const STR8583& req, unsigned long number);
    /* Exchange `number` is past the point where it notes its request (or never gets there). */
    void pass_note_point(unsigned long number);
    void forget_keys();
    void fresh_key(char* out);
    bool key_check_value(const char* key, unsigned char* sync);
    /* The stages of one exchange, in order (service.cpp). A stage that returns false ends
     * the exchange and has noted why in its log fields. */
    struct Request;
    struct Answer;
    struct Upload;
    struct SendPlan;
    void run(Exchange& x);
    bool read_request(Exchange& x, Request& r);
    void find_key(Exchange& x, Request& r);
    bool open_request(Exchange& x, Request& r);
    std::string receive_upload(Exchange& x, const Request& r, bool not_run);
    std::string open_upload(Exchange& x, const Request& r, Upload& u);
    std::string receive_blocks(Exchange& x, unsigned char* bh, Upload& u);
    std::string store_upload(const Upload& u);
    void build_answer(Exchange& x, const Request& r, const std::string& upload_error, Answer& a);
    void sign_on(Exchange& x, const STR8583& req, STR8583& ans, bool no_key);
    bool pack_answer(Exchange& x, Answer& a);
    std::string choose_photo(STR8583& ans, std::string* refused);
    bool send_answer(Exchange& x, const Answer& a);
    static SendPlan spoil_frame(const Fault& fault, const BAGHEAD& head, std::vector<unsigned char>& frame);
    bool send_photo(Exchange& x, const std::string& trcd, const std::string& photo);
    static bool spoil_first_block(Exchange& x, const Fault& pf, std::vector<unsigned char>& block, std::size_t n);
    static bool send_block(Exchange& x, const std::optional<Fault>& pf, const std::vector<unsigned char>& block);
    void capture_request(Exchange& x);
    void capture_answer(Exchange& x);
    static std::string capture_stem(const Exchange& x);

    ServiceConfig config_;
    EventLog& log_;
    FaultTable faults_;
    std::mutex values_lock_;
    SignOnValues values_;
    std::mutex keys_lock_;
    std::vector<IssuedKey> issued_;  /* newest last; the oldest go first past the bound */
    std::mutex repeats_lock_;
    std::condition_variable note_turn_;
    unsigned long notes_below_ = 1;                     /* every exchange below is past its note point */
    std::set<unsigned long> passed_;                    /* past it, above notes_below_ */
    std::map<std::string, unsigned long> last_signon_;  /* exchange of each terminal's last sign-on */
    std::map<BodyKey, unsigned long> bodies_;           /* the last exchange with each body */
    std::deque<BodyKey> body_order_;                    /* oldest first; the oldest go past the bound */
    std::mutex random_lock_;
    std::mt19937_64 random_;
    char static_key_[17] = {};
    std::atomic<unsigned long> exchanges_{0};
};

}  // namespace zennor

#endif
