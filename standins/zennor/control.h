/* Run-time control of the stand-in: misbehaviour on demand for tests, and the values a
 * sign-on hands out. Read from a small text file (see kUsage in main.cpp for the
 * syntax); parsing is separate from the file so it can be tested on its own. */
#ifndef ZENNOR_CONTROL_H
#define ZENNOR_CONTROL_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zennor {

enum class FaultKind {
    refuse_signon,   /* sign-on answered with a Return other than "0000"; no key issued */
    wrong_key,       /* answer sealed under a key the terminal does not hold */
    answer_4400,     /* answer with TrCd "4400" under the request's key */
    stall,           /* send `after` answer bytes, wait `ms`, send the rest */
    close_early,     /* send `after` answer bytes, then close */
    bad_header_crc,  /* answer header checksum off by one bit */
    bad_body_crc,    /* answer body checksum off by one bit */
    bad_datalen,     /* answer header announces DataLen `value` (its checksum still right) */
    photo_short,     /* photo: half of the first block's data, then close */
    photo_corrupt,   /* photo: first block's data checksum off by one bit */
    photo_bad_count, /* photo: first block head announces `value` data bytes */
    refuse_upload,   /* an upload that came whole is not stored: the answer says Return "1002" */
    drip,            /* the answer frame one byte every `ms` */
    other_code,      /* the answer carries transaction code `value` (default 1110, or 1010 for a 1110) */
    empty_key,       /* a sign-on answered "0000" with an empty Dynamickey; no key issued */
    photo_drip,      /* photo: every block one byte every `ms` */
};

/* Where a fault acts: on the answer frame, on the photo blocks sent after it, or on a
 * photo received with the request. A fault is taken only where its group applies. */
enum class FaultGroup { answer, photo_out, upload };
FaultGroup fault_group(FaultKind kind);
const char* fault_name(FaultKind kind);

struct Fault {
    FaultKind kind{};
    long remaining = -1;            /* exchanges it still applies to; -1: no limit */
    std::vector<std::string> codes; /* transaction codes it applies to; empty: all */
    long ms = 0;
    long after = 0;
    long long value = 0;
    std::string ret;  /* Return text of refuse-signon and answer-4400 */
    int chance = 100; /* percent of the matching exchanges it hits */
};

/* What a sign-on hands out. Unset optionals mean "now" / "today". */
struct SignOnValues {
    std::uint32_t journal = 1000;
    std::uint32_t journal_step = 10000; /* added to `journal` after each sign-on: bases count on, as a
                                           real service hands out numbers no terminal used yet */
    std::optional<std::string> settle_date;
    std::optional<std::string> clock;
    std::string session_key = "fresh"; /* "fresh", "static", or 16 characters */
};

struct Control {
    std::vector<Fault> faults;
    std::vector<std::pair<std::string, std::string>> sets; /* "set name=value" lines */
    bool forget_keys = false;
};

/* Parses a control text. False with "line N: reason" for the first bad line. */
bool parse_control(std::string_view text, Control* out, std::string* why);

/* Applies one "name=value" setting. False with a reason for an unknown name or value. */
bool apply_setting(SignOnValues& v, const std::string& name, const std::string& value, std::string* why);

/* The fault set in force; thread-safe. */
class FaultTable {
public:
    void replace(std::vector<Fault> faults);
    /* The first fault for this code in the group that still has exchanges left and whose
     * chance comes up; counts it against its limit. */
    std::optional<Fault> take(std::string_view trcd, FaultGroup group);
    std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::vector<Fault> faults_;
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace zennor

#endif
