/* The stand-in data service: one exchange per connection, as a terminal expects of the
 * real one. Signs terminals on, holds the session key of each terminal's latest sign-on,
 * echoes every other transaction with Return "0000", stores uploaded photos and sends named
 * ones back. */
#ifndef ZENNOR_SERVICE_H
#define ZENNOR_SERVICE_H

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>

#include "platform/platform.h"
#include "standins/zennor/control.h"
#include "standins/zennor/keys.h"
#include "standins/zennor/repeats.h"
#include "str8583.h"

namespace zennor {

struct ServiceConfig {
    std::string photo_dir = "."; /* photos for download are read from here */
    std::string store_dir = "."; /* uploaded photos are written here */
    std::string capture_dir;     /* when set: each frame and block run of every exchange */
    unsigned io_timeout_ms = 10000;
    /* Every session key it issued opens a request, not only the terminal's latest. */
    bool lenient_keys = false;
    /* "4400" for a request it cannot open goes under the static key, not the terminal's
     * latest session key. */
    bool key_lost_static = false;
    /* A request with a journal number it already ran for that terminal is refused. */
    bool refuse_repeats = false;
};

/* Return of a request refused as one already run for its terminal and journal number. */
inline constexpr const char* kReturnAlreadyRun = "1003";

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

struct Exchange; /* exchange.h */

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
    void fresh_key(char* out);
    /* The stages of one exchange, in order (service.cpp; the photo stages in photos.cpp). A
     * stage that returns false ends the exchange and has noted why in its log fields. */
    struct Request; /* exchange.h */
    struct Answer;  /* exchange.h */
    struct Upload;  /* photos.cpp */
    void run(Exchange& x);
    bool read_request(Exchange& x, Request& r);
    void find_key(Exchange& x, Request& r);
    bool open_request(Exchange& x, Request& r);
    std::string receive_upload(Exchange& x, const Request& r, bool not_run);
    std::string open_upload(Exchange& x, const Request& r, Upload& u);
    std::string receive_blocks(Exchange& x, unsigned char* bh, Upload& u);
    std::string store_upload(const Upload& u);
    void build_answer(Exchange& x, const Request& r, const std::string& upload_error, Answer& a);
    void sign_on(Exchange& x, STR8583& ans, bool no_key);
    bool pack_answer(Exchange& x, Answer& a);
    std::string choose_photo(STR8583& ans, std::string* refused);
    bool send_answer(Exchange& x, const Answer& a);
    bool send_photo(Exchange& x, const std::string& trcd, const std::string& photo);

    ServiceConfig config_;
    EventLog& log_;
    FaultTable faults_;
    std::mutex values_lock_;
    SignOnValues values_;
    KeyRegistry keys_;
    RepeatLedger repeats_;
    RunLedger runs_;
    std::mutex random_lock_;
    std::mt19937_64 random_;
    char static_key_[17] = {};
    std::atomic<unsigned long> exchanges_{0};
};

}  // namespace zennor

#endif
