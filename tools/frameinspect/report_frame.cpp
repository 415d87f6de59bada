// The report's frame part: the header, its checks, and the key that opens the body.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/frameinspect/common.h"
#include "tools/frameinspect/keysearch.h"
#include "tools/frameinspect/report.h"

namespace inspect {

namespace detail {

int Inspector::run(const std::vector<unsigned char>& bytes) {
    const unsigned char* p = bytes.data();
    const std::size_t n = bytes.size();
    if (n == 0) {
        say(out_, "nothing to inspect: the input is empty\n");
        return kInputError;
    }
    bool blocks = o_.blocks_only;
    if (!blocks && n >= kBlockHead && sum32(p, kHeadBytes) != le32(p + kHeadBytes) &&
        sum32(p, kFileHead) == le32(p + kFileHead)) {
        say(out_, "no frame header here: the bytes parse as photo blocks (--blocks forces this)\n");
        blocks = true;
    }
    std::size_t used = 0;
    if (!blocks) {
        if (!frame(p, n, &used)) return finish();
        if (used < n) {
            say(out_, "\n%lu bytes follow the frame: photo blocks\n", static_cast<unsigned long>(n - used));
            this->blocks(p + used, n - used, used);
        }
    } else {
        this->blocks(p, n, 0);
    }
    return finish();
}

int Inspector::finish() {
    if (failed_) {
        say(out_, "\nresult: a check FAILED (see above)\n");
        return kCheckFailed;
    }
    if (no_key_) {
        say(out_, "\nresult: NOT CHECKED: no key at hand opens the body; every other check holds\n");
        return kNoKey;
    }
    say(out_, "\nresult: every check holds\n");
    return kAllHold;
}

// Checks the checksum stored after the n bytes at p and says so on a line of its own,
// "<label> ok (X)" or "<label> BAD: expected X, found Y". True when it holds.
bool Inspector::checksum(const char* label, const unsigned char* p, std::size_t n) {
    const std::uint32_t expected = sum32(p, n), found = le32(p + n);
    if (expected == found) {
        say(out_, "%s ok (%08X)\n", label, expected);
        return true;
    }
    say(out_, "%s BAD: expected %08X, found %08X\n", label, expected, found);
    return false;
}

void Inspector::fail(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    failed_ = true;
    say(out_, "FAILED: %s\n", buf);
}

// False when the frame cannot be delimited, so nothing after it can be read.
bool Inspector::frame(const unsigned char* p, std::size_t n, std::size_t* used) {
    if (n < kHeadPart) {
        say(out_, "frame: %lu bytes\n", static_cast<unsigned long>(n));
        fail("truncated frame: %lu bytes, the header and its checksum take 52", static_cast<unsigned long>(n));
        if (n >= kHeadBytes) header(p);
        return false;
    }
    BAGHEAD head;
    std::memcpy(&head, p, kHeadBytes);
    bool answer = false;
    const std::string why = direction(head, &answer);
    say(out_, "frame: %s (%s)\n", answer ? "answer" : "request", why.c_str());
    header(p);

    if (!checksum("header checksum  ", p, kHeadBytes))
        fail("the header checksum does not hold; DataLen and the rest of the header may be wrong");

    const std::int32_t len = head.DataLen;
    if (!body_delimited(len, n - kHeadPart)) return false;
    const std::size_t body_len = static_cast<std::size_t>(len);
    *used = kHeadPart + body_len + wire::kChecksumSize;
    const unsigned char* body = p + wire::kFrameBodyAt;
    if (!checksum("body checksum    ", body, body_len)) fail("the body checksum does not hold");
    if (len % wire::kSealedBodyUnit != 0)
        fail("DataLen %ld is not a multiple of 16, as every sealed body is", static_cast<long>(len));

    std::string key, key_name;
    if (!choose_key(head, &key, &key_name)) return true;
    say(out_, "key check         holds under %s\n", key_name.c_str());
    if (o_.show_secrets)
        say(out_, "key               %s\n", quoted(reinterpret_cast<const unsigned char*>(key.data()), 16).c_str());
    if (len > BODY_MAX) {
        fail("the body is %ld bytes, more than the 1024 a body may have: not opened", static_cast<long>(len));
        return true;
    }
    open_body(body, len, key, answer);
    return true;
}

// Request or answer, as told or as the BitMap says; the reason, for the report.
std::string Inspector::direction(const BAGHEAD& head, bool* answer) {
    const bool request_marker = std::memcmp(head.BitMap, wire::kVersionMarker, sizeof head.BitMap) == 0;
    const bool zero_marker = all_zero(head.BitMap, sizeof head.BitMap);
    *answer = false;
    if (o_.direction != Direction::automatic) {
        *answer = o_.direction == Direction::answer;
        std::string why = "as told";
        // Read against the other list, a password's bytes would show under another
        // member's name: every value stays masked then.
        if ((*answer && request_marker) || (!*answer && zero_marker)) {
            mask_all_ = !o_.show_secrets;
            if (mask_all_) why += "; the BitMap says otherwise, so every value is masked";
        }
        return why;
    }
    if (request_marker) return "BitMap holds the request marker";
    if (zero_marker) {
        *answer = true;
        return "BitMap is zero";
    }
    return "BitMap is neither the request marker nor zero: taken as a request (--answer reads it as an answer)";
}

// Whether DataLen delimits a body (and its checksum) within the `after_head` bytes that follow
// the header part; says why not.
bool Inspector::body_delimited(std::int32_t len, std::size_t after_head) {
    if (len < 0) {
        fail("DataLen %ld is negative: the body cannot be delimited", static_cast<long>(len));
        return false;
    }
    if (len > kMaxAnswerBody) {
        fail("DataLen %ld is larger than any receiver takes (%ld); the body cannot be delimited",
             static_cast<long>(len), static_cast<long>(kMaxAnswerBody));
        return false;
    }
    const std::size_t body_len = static_cast<std::size_t>(len);
    if (after_head < body_len + wire::kChecksumSize) {
        fail("truncated frame: DataLen %ld needs %lu more bytes (body and its checksum), %lu follow the header",
             static_cast<long>(len), static_cast<unsigned long>(body_len + wire::kChecksumSize),
             static_cast<unsigned long>(after_head));
        return false;
    }
    return true;
}

void Inspector::header(const unsigned char* p) {
    BAGHEAD h;
    std::memcpy(&h, p, kHeadBytes);
    const char* kt = h.KeyType == wire::kKeyTypeStatic    ? " (static key)"
                     : h.KeyType == wire::kKeyTypeSession ? " (session key)"
                                                          : "";
    say(out_, "  KeyType   %s%s\n", one_char(static_cast<unsigned char>(h.KeyType)).c_str(), kt);
    say(out_, "  ReportId  %ld\n", static_cast<long>(h.ReportId));
    say(out_, "  Priv      %s\n", one_char(static_cast<unsigned char>(h.Priv)).c_str());
    say(out_, "  DataLen   %ld\n", static_cast<long>(h.DataLen));
    say(out_, "  SyncStr   %s\n", hex(h.SyncStr, sizeof h.SyncStr).c_str());
    if (std::memcmp(h.BitMap, wire::kVersionMarker, sizeof h.BitMap) == 0)
        say(out_, "  BitMap    %s (request marker)\n", quoted(h.BitMap, sizeof h.BitMap).c_str());
    else if (all_zero(h.BitMap, sizeof h.BitMap)) say(out_, "  BitMap    16 zero bytes (answer)\n");
    else say(out_, "  BitMap    %s\n", hex(h.BitMap, sizeof h.BitMap).c_str());
    if (!all_zero(p + kKeyTypeGapAt, kKeyTypeGap) || !all_zero(p + kPrivGapAt, kPrivGap))
        say(out_, "  (the gaps after KeyType and Priv are not zero: %s / %s)\n",
            hex(p + kKeyTypeGapAt, kKeyTypeGap).c_str(), hex(p + kPrivGapAt, kPrivGap).c_str());
}

bool Inspector::choose_key(const BAGHEAD& head, std::string* key, std::string* name) {
    if (o_.key_given) {
        if (key_fits(head, o_.key)) {
            *key = o_.key;
            *name = "the given key";
            return true;
        }
        say(out_, "key check         does NOT hold under the given key\n");
        fail("the key check does not hold for the given key: the body is not opened");
        return false;
    }
    const std::string skey = static_key();
    if (key_fits(head, skey)) {
        *key = skey;
        *name = head.KeyType == wire::kKeyTypeSession ? "the static key (though KeyType names the session key)"
                                                      : "the static key";
        return true;
    }
    if (!o_.signons_dir.empty()) {
        SignOnKey s;
        int answers = 0;
        if (find_signon_key(o_.signons_dir, head, &s, &answers)) {
            *key = s.key;
            const std::string ex = exchange_of(s.file);
            *name = "the session key from the sign-on answer " + s.file +
                    (ex.empty() ? std::string() : " (exchange " + ex + ")");
            return true;
        }
        say(out_,
            "key check         does NOT hold under the static key, nor under the session key of any of %d sign-on "
            "answers in %s\n",
            answers, o_.signons_dir.c_str());
    } else {
        say(out_, "key check         does NOT hold under the static key\n");
    }
    say(out_, "NOT CHECKED: no key at hand fits this frame%s: the body is not opened\n",
        head.KeyType == wire::kKeyTypeSession
            ? " (a session-key frame: give --key-file, or --signons with the capture folder)"
            : "");
    no_key_ = true;
    return false;
}

}  // namespace detail

int inspect_bytes(const std::vector<unsigned char>& bytes, const Options& options, std::string* out) {
    detail::Inspector in(options, out);
    return in.run(bytes);
}

}  // namespace inspect
