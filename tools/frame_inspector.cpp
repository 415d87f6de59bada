#include "tools/frame_inspector.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bodywalk.h"
#include "keymaterial.h"
#include "ozmic.h"
#include "packproc.h"
#include "quenda/photo.h"
#include "quenda/transport.h"
#include "tools/str8583_names.h"

namespace fs = std::filesystem;

namespace inspect {

const char kUsage[] =
    "usage: frameinspect [options] [FILE | -]\n"
    "\n"
    "Shows a captured message frame: its header, whether the header and body checksums and\n"
    "the key check hold, and, when the key fits, every field of the body by member name in\n"
    "list order, with its bytes. Photo blocks after the frame (or a file of blocks alone) are\n"
    "shown block by block. FILE is read as binary; without FILE, or with '-', standard input\n"
    "is read as hex text: plain hex, xxd output or hexdump -C output.\n"
    "\n"
    "options:\n"
    "  --key TEXT16       open the body with this 16-character key\n"
    "  --key-hex HEX32    the same key given as 32 hex digits\n"
    "  --signons DIR      for a session-key frame: take the session key from the sign-on\n"
    "                     (\"3700\") answers in DIR, the one whose key check matches. Without a\n"
    "                     key, FILE's own folder is searched this way\n"
    "  --request          read the frame as a request (default: as its BitMap says)\n"
    "  --answer           read the frame as an answer\n"
    "  --blocks           the input is photo blocks only, no frame\n"
    "  --show-secrets     show Pwd, NewPwd, Dynamickey, block key strings and keys in clear\n"
    "  --help             this text\n"
    "\n"
    "Without a key the static key is tried, then the sign-on answers.\n"
    "Exit status: 0 every check holds; 1 a check failed (checksum, key, body, blocks) and\n"
    "the output says where; 2 usage or input error.\n";

namespace {

// The sizes the terminal's receivers work with, so a frame is judged as a terminal would.
constexpr std::size_t kHeadBytes = sizeof(BAGHEAD);
constexpr std::size_t kHeadPart = quenda::kHeadPartSize;
constexpr std::size_t kBlockHead = quenda::kBlockHeadSize;
constexpr std::size_t kFileHead = kBlockHead - 4;
constexpr std::int32_t kMaxBlockData = quenda::kBlockData;
constexpr std::int32_t kMaxAnswerBody = quenda::kMaxAnswerBody;
static_assert(kHeadBytes == 48 && kHeadPart == 52 && kFileHead == 76);
constexpr std::size_t kMaxInputBytes = 64u << 20;
// Hex text is typed or pasted: a frame with every photo block a receiver takes (1024 of 1024
// bytes) is about 1.1 MB, so more is no capture, and a few '*' lines of hexdump -C cannot
// blow a tiny text up to the file limit.
constexpr std::size_t kMaxHexBytes = 2u << 20;
// Blocks shown one by one; the rest are still checked, and summed up in one line.
constexpr int kMaxBlocksShown = 1024;
constexpr int kMaxSignOnFiles = 20000;
constexpr const char* kMasked = "******** (masked; --show-secrets shows it)";

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t sum32(const unsigned char* p, std::size_t n) { return quenda::Checksum32(p, n); }

void say(std::string* out, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) out->append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

std::string hex(const unsigned char* p, std::size_t n, std::size_t max = 16) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n && i < max; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    if (n > max) s += " ... (" + std::to_string(n) + " bytes)";
    return s;
}

// Printable ASCII as it is; everything else as \xNN, so one value stays on one line.
std::string escaped(const unsigned char* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            s += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            s += b;
        }
    }
    return s;
}

std::string quoted(const unsigned char* p, std::size_t n) { return "\"" + escaped(p, n) + "\""; }

std::string one_char(unsigned char c) { return "'" + escaped(&c, 1) + "'"; }

bool all_zero(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}


std::string static_key() {
    unsigned char key[17] = {};
    CreateStaticKey(reinterpret_cast<const unsigned char*>(QUENDA_SEED), key);
    return std::string(reinterpret_cast<char*>(key), 16);
}

bool key_fits(const BAGHEAD& head, const std::string& key) {
    return key.size() == 16 && CheckKeySync(head, key.c_str()) == 0;
}

std::string kind_of(const FIELDDEF& d) {
    switch (d.DataType) {
        case DT_UINT32: return "u32";
        case DT_UINT16: return "u16";
        case DT_CHAR: return "char";
        case DT_TEXT: return "text[" + std::to_string(d.Width) + "]";
        default: return "-";
    }
}

/* ---- keys from sign-on answers ----------------------------------------------------------- */

struct SignOnKey {
    std::string key;
    std::string file;
};

// The leading digits of a capture file's name: its exchange number.
std::string exchange_of(const std::string& file) {
    std::size_t i = 0;
    while (i < file.size() && file[i] >= '0' && file[i] <= '9') ++i;
    return i ? std::to_string(std::stoul(file.substr(0, i))) : std::string();
}

// A file whose first frame is a sign-on answer under the static key: the session key it hands out.
bool signon_key_in(const fs::path& file, const std::string& skey, std::string* key) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    unsigned char buf[kHeadPart + BODY_MAX + 4];
    in.read(reinterpret_cast<char*>(buf), sizeof buf);
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    if (n < kHeadPart || sum32(buf, kHeadBytes) != le32(buf + kHeadBytes)) return false;
    BAGHEAD head;
    std::memcpy(&head, buf, kHeadBytes);
    if (head.DataLen < 0 || head.DataLen > BODY_MAX || n < kHeadPart + static_cast<std::size_t>(head.DataLen))
        return false;
    if (!key_fits(head, skey)) return false;
    STR8583 rec{};
    const int len = head.DataLen;
    if (UnRetPackProc(&rec, skey.c_str(), nullptr, &head, reinterpret_cast<char*>(buf + kHeadPart), &len) != 0)
        return false;
    if (std::memcmp(rec.TrCd, "3700", 4) != 0 || strnlen(rec.Dynamickey, sizeof rec.Dynamickey) != 16) return false;
    key->assign(rec.Dynamickey, 16);
    return true;
}

// The sign-on answer in dir whose session key matches the frame's key check. Files are tried
// in name order (captures are numbered), newest match last wins nothing: the first match
// is as good as any, since the check value names the key.
bool find_signon_key(const std::string& dir, const BAGHEAD& head, SignOnKey* found, int* answers) {
    *answers = 0;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (files.size() >= static_cast<std::size_t>(kMaxSignOnFiles)) break;
        std::error_code e2;
        if (it->is_regular_file(e2)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    const std::string skey = static_key();
    for (const fs::path& f : files) {
        std::string key;
        if (!signon_key_in(f, skey, &key)) continue;
        ++*answers;
        if (key_fits(head, key)) {
            found->key = key;
            found->file = f.filename().string();
            return true;
        }
    }
    return false;
}

/* ---- the frame ----------------------------------------------------------------------------- */

class Inspector {
public:
    Inspector(const Options& o, std::string* out) : o_(o), out_(out) {}

    int run(const std::vector<unsigned char>& bytes) {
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

private:
    int finish() {
        say(out_, "\n%s\n", failed_ ? "result: a check FAILED (see above)" : "result: every check holds");
        return failed_ ? kCheckFailed : kAllHold;
    }

    // Checks the checksum stored after the n bytes at p and says so on a line of its own,
    // "<label> ok (X)" or "<label> BAD: expected X, found Y". True when it holds.
    bool checksum(const char* label, const unsigned char* p, std::size_t n) {
        const std::uint32_t expected = sum32(p, n), found = le32(p + n);
        if (expected == found) {
            say(out_, "%s ok (%08X)\n", label, expected);
            return true;
        }
        say(out_, "%s BAD: expected %08X, found %08X\n", label, expected, found);
        return false;
    }

    void fail(const char* fmt, ...) {
        char buf[1024];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        failed_ = true;
        say(out_, "FAILED: %s\n", buf);
    }

    // False when the frame cannot be delimited, so nothing after it can be read.
    bool frame(const unsigned char* p, std::size_t n, std::size_t* used) {
        if (n < kHeadPart) {
            say(out_, "frame: %lu bytes\n", static_cast<unsigned long>(n));
            fail("truncated frame: %lu bytes, the header and its checksum take 52",
                 static_cast<unsigned long>(n));
            if (n >= kHeadBytes) header(p);
            return false;
        }
        BAGHEAD head;
        std::memcpy(&head, p, kHeadBytes);
        const bool request_marker = std::memcmp(head.BitMap, kVersionMarker, 16) == 0;
        const bool zero_marker = all_zero(head.BitMap, 16);
        bool answer = false;
        std::string why;
        if (o_.direction != Direction::automatic) {
            answer = o_.direction == Direction::answer;
            why = "as told";
            // Read against the other list, a password's bytes would show under another
            // member's name: every value stays masked then.
            if ((answer && request_marker) || (!answer && zero_marker)) {
                mask_all_ = !o_.show_secrets;
                if (mask_all_) why += "; the BitMap says otherwise, so every value is masked";
            }
        } else if (request_marker) {
            why = "BitMap holds the request marker";
        } else if (zero_marker) {
            answer = true;
            why = "BitMap is zero";
        } else {
            why = "BitMap is neither the request marker nor zero: taken as a request (--answer reads it as an answer)";
        }
        say(out_, "frame: %s (%s)\n", answer ? "answer" : "request", why.c_str());
        header(p);

        if (!checksum("header checksum  ", p, kHeadBytes))
            fail("the header checksum does not hold; DataLen and the rest of the header may be wrong");

        const std::int32_t len = head.DataLen;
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
        if (n - kHeadPart < body_len + 4) {
            fail("truncated frame: DataLen %ld needs %lu more bytes (body and its checksum), %lu follow the header",
                 static_cast<long>(len), static_cast<unsigned long>(body_len + 4),
                 static_cast<unsigned long>(n - kHeadPart));
            return false;
        }
        *used = kHeadPart + body_len + 4;
        const unsigned char* body = p + kHeadPart;
        if (!checksum("body checksum    ", body, body_len)) fail("the body checksum does not hold");
        if (len % 16 != 0) fail("DataLen %ld is not a multiple of 16, as every sealed body is", static_cast<long>(len));

        std::string key, key_name;
        if (!choose_key(head, &key, &key_name)) return true;
        say(out_, "key check         holds under %s\n", key_name.c_str());
        if (o_.show_secrets) say(out_, "key               %s\n", quoted(reinterpret_cast<const unsigned char*>(key.data()), 16).c_str());
        if (len > BODY_MAX) {
            fail("the body is %ld bytes, more than the 1024 a body may have: not opened", static_cast<long>(len));
            return true;
        }
        open_body(body, len, key, answer);
        return true;
    }

    void header(const unsigned char* p) {
        BAGHEAD h;
        std::memcpy(&h, p, kHeadBytes);
        const char* kt = h.KeyType == '0' ? " (static key)" : h.KeyType == '1' ? " (session key)" : "";
        say(out_, "  KeyType   %s%s\n", one_char(static_cast<unsigned char>(h.KeyType)).c_str(), kt);
        say(out_, "  ReportId  %ld\n", static_cast<long>(h.ReportId));
        say(out_, "  Priv      %s\n", one_char(static_cast<unsigned char>(h.Priv)).c_str());
        say(out_, "  DataLen   %ld\n", static_cast<long>(h.DataLen));
        say(out_, "  SyncStr   %s\n", hex(h.SyncStr, 16).c_str());
        if (std::memcmp(h.BitMap, kVersionMarker, 16) == 0)
            say(out_, "  BitMap    %s (request marker)\n", quoted(h.BitMap, 16).c_str());
        else if (all_zero(h.BitMap, 16))
            say(out_, "  BitMap    16 zero bytes (answer)\n");
        else
            say(out_, "  BitMap    %s\n", hex(h.BitMap, 16).c_str());
        if (!all_zero(reinterpret_cast<const unsigned char*>(p) + 1, 3) || !all_zero(p + 9, 3))
            say(out_, "  (the gaps after KeyType and Priv are not zero: %s / %s)\n", hex(p + 1, 3).c_str(), hex(p + 9, 3).c_str());
    }

    bool choose_key(const BAGHEAD& head, std::string* key, std::string* name) {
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
            *name = head.KeyType == '1' ? "the static key (though KeyType names the session key)" : "the static key";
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
            say(out_, "key check         does NOT hold under the static key, nor under the session key of any of %d sign-on answers in %s\n",
                answers, o_.signons_dir.c_str());
        } else {
            say(out_, "key check         does NOT hold under the static key\n");
        }
        fail("no key at hand fits this frame%s: the body is not opened",
             head.KeyType == '1' ? " (a session-key frame: give --key, or --signons with the capture folder)" : "");
        return false;
    }

    void open_body(const unsigned char* sealed, std::int32_t len, const std::string& key, bool answer) {
        char plain[BODY_MAX + 16] = {};
        ProcRecvPkg(reinterpret_cast<const char*>(sealed), reinterpret_cast<const unsigned char*>(key.data()),
                    nullptr, plain, len);
        const unsigned char* pb = reinterpret_cast<const unsigned char*>(plain);
        const MENUCON* menu = len >= BODY_CODE_OFFSET + 4 ? FindMenuCon(plain + BODY_CODE_OFFSET) : nullptr;
        bool titled = false;
        auto title = [&] {
            if (titled) return;
            titled = true;
            say(out_, "\nbody: code %s, %s list, %ld bytes opened\n", menu ? menu->trcd : "?",
                answer ? "answer" : "request", static_cast<long>(len));
            say(out_, "  %3s %4s  %-16s %-9s %6s  %-40s %s\n", "#", "pos", "member", "kind", "offset", "bytes", "value");
        };
        BODYWALK w;
        const int rc = BodyWalkT(
            plain, len, answer,
            [&](const BODYFIELD& f) {
                title();
                row(pb, f);
                return 0;
            },
            &w);
        if (rc == BW_OK) {
            title();
            const int fill = len - w.End;
            if (fill > 0) {
                const bool zeros = std::all_of(pb + w.End, pb + len, [](unsigned char c) { return c == '0'; });
                say(out_, "  fill: %d bytes after the last field%s\n", fill,
                    zeros ? " (the '0' characters of the seal)" : (": " + hex(pb + w.End, static_cast<std::size_t>(fill))).c_str());
            }
            if (w.NoEnd) say(out_, "  (the list goes on past %d fields; the walk stops there)\n", BODY_FIELD_LIMIT);
            return;
        }
        if (rc == BW_BAD_LENGTH) {
            fail("the body is %ld bytes: too short to hold its code (bytes 3 to 6)", static_cast<long>(len));
            return;
        }
        if (rc == BW_UNKNOWN_CODE) {
            fail("the body's code %s (bytes 3 to 6) is not in the catalogue: the body does not open",
                 quoted(pb + BODY_CODE_OFFSET, 4).c_str());
            return;
        }
        title();
        const FIELDDEF& d = FieldDef[w.Position];
        std::string detail;
        switch (rc) {
            case BW_NO_LENGTH_BYTE:
                detail = "past the end: the body ends where its length byte belongs";
                break;
            case BW_PAST_END:
                detail = "past the end: its length byte says " + std::to_string(w.Found) + " bytes, " +
                         std::to_string(w.Limit) + " are left";
                break;
            case BW_TOO_LONG:
                detail = std::string(d.DataType == DT_TEXT ? "text too long: " : "number too long: ") +
                         std::to_string(w.Found) + (d.DataType == DT_TEXT ? " characters" : " digits") +
                         ", the member takes at most " + std::to_string(w.Limit);
                break;
            default:
                detail = BodyWalkReason(rc);
                break;
        }
        // Where a body breaks, no length byte from there on can be trusted: the bytes shown may
        // be the value of any member that follows in the list, so a secret one among them
        // masks them (the length byte stays, to show what the break is about).
        const std::size_t rest = static_cast<std::size_t>(len - w.Offset);
        const bool secret_ahead = mask_all_ || (!o_.show_secrets && secret_from(w.Menu, w.Index, answer));
        const std::string bytes = !secret_ahead || rest == 0 ? hex(pb + w.Offset, rest, 12)
                                                             : hex(pb + w.Offset, 1) + " ** x" + std::to_string(rest - 1);
        say(out_, "  %3d %4d  %-16s %-9s %6d  %s\n", w.Index + 1, w.Position, d.Name ? d.Name : "?",
            kind_of(d).c_str(), w.Offset, bytes.c_str());
        fail("the body breaks at code %s, list position %d, member %s (field %d), body offset %d: %s",
             w.Menu->trcd, w.Index + 1, d.Name ? d.Name : "?", w.Position, w.Offset, detail.c_str());
    }

    // True when the member at list place `from`, or one after it, holds a secret.
    static bool secret_from(const MENUCON* menu, int from, bool answer) {
        const int32_t* list = answer ? menu->RetArray : menu->TranArray;
        for (int i = from < 0 ? 0 : from; i < MENU_LIST_SIZE && list[i] != 0; ++i) {
            const int p = list[i];
            if (p > 0 && p < FIELD_COUNT && FieldDef[p].Name != nullptr && cc::is_secret_member(FieldDef[p].Name))
                return true;
        }
        return false;
    }

    void row(const unsigned char* pb, const BODYFIELD& f) {
        const FIELDDEF& d = *f.Def;
        const unsigned char* v = reinterpret_cast<const unsigned char*>(f.Value);
        std::string bytes, value;
        if (mask_all_ || (!o_.show_secrets && cc::is_secret_member(d.Name))) {
            bytes = hex(pb + f.Offset, 1) + (f.ValueLen ? " ** x" + std::to_string(f.ValueLen) : "");
            value = kMasked;
        } else {
            bytes = hex(pb + f.Offset, static_cast<std::size_t>(f.Size), 13);
            switch (d.DataType) {
                case DT_UINT32:
                case DT_UINT16: {
                    char work[16] = {};
                    std::memcpy(work, v, static_cast<std::size_t>(f.ValueLen));
                    std::uint32_t n = DecimalToU32(work);
                    if (d.DataType == DT_UINT16) n &= 0xFFFFu;
                    value = std::to_string(n);
                    bool plain = f.ValueLen > 0;
                    for (int i = 0; i < f.ValueLen; ++i) plain = plain && v[i] >= '0' && v[i] <= '9';
                    if (!plain) value += "  (not plain digits " + quoted(v, static_cast<std::size_t>(f.ValueLen)) + ": read as " + value + ")";
                    break;
                }
                case DT_CHAR:
                    value = one_char(v[0]);
                    if (pb[f.Offset] != 1) value += "  (length byte " + std::to_string(pb[f.Offset]) + ", not 1: ignored)";
                    break;
                default:
                    value = quoted(v, static_cast<std::size_t>(f.ValueLen));
                    break;
            }
        }
        say(out_, "  %3d %4d  %-16s %-9s %6d  %-40s %s\n", f.Index + 1, f.Position, d.Name, kind_of(d).c_str(),
            f.Offset, bytes.c_str(), value.c_str());
    }

    /* ---- photo blocks ----------------------------------------------------------------------- */

    // base: where p lies in the input, for the offsets shown. The first kMaxBlocksShown
    // blocks are shown one by one; the rest are checked alike and summed up in one line, so
    // no input makes the report much longer than the largest photo's.
    void blocks(const unsigned char* p, std::size_t n, std::size_t base) {
        std::size_t at = 0;
        std::uint64_t total = 0;
        std::uint32_t announced = 0;
        int count = 0;
        bool complete = false;
        struct {
            int blocks = 0, bad_heads = 0, bad_data = 0, other_lengths = 0;
            std::uint64_t bytes = 0;
        } hidden;
        while (at < n) {
            const std::size_t left = n - at;
            if (left < kBlockHead) {
                fail("truncated block head at byte %lu: %lu bytes, a head and its checksum take 80",
                     static_cast<unsigned long>(base + at), static_cast<unsigned long>(left));
                break;
            }
            const bool shown = count < kMaxBlocksShown;
            const unsigned char* h = p + at;
            const std::uint32_t length = le32(h + 60);
            const std::int32_t number = static_cast<std::int32_t>(le32(h + 64));
            const std::int32_t cnt = static_cast<std::int32_t>(le32(h + 68));
            if (shown) {
                const std::size_t name_len = strnlen(reinterpret_cast<const char*>(h + 1), 40);
                say(out_, "block %d at byte %lu: name %s, file length %lu, number %ld, count %ld\n", count,
                    static_cast<unsigned long>(base + at), quoted(h + 1, name_len).c_str(),
                    static_cast<unsigned long>(length), static_cast<long>(number), static_cast<long>(cnt));
                say(out_, "  marker %s, key string %s\n", one_char(h[0]).c_str(),
                    o_.show_secrets ? quoted(h + 41, strnlen(reinterpret_cast<const char*>(h + 41), 16)).c_str() : kMasked);
                if (!checksum("  head checksum", h, kFileHead)) fail("block %d: the head checksum does not hold", count);
            } else {
                ++hidden.blocks;
                if (sum32(h, kFileHead) != le32(h + kFileHead)) ++hidden.bad_heads;
            }
            if (count == 0) announced = length;
            else if (length != announced) {
                if (shown) say(out_, "  (this head announces a different file length; receivers read the first head's only)\n");
                else ++hidden.other_lengths;
            }
            at += kBlockHead;
            if (count == 0 && length == 0 && cnt == 0) {
                say(out_, "  an empty file: the head alone, no data\n");
                ++count;
                complete = true;
                break;
            }
            if (cnt < 1 || cnt > kMaxBlockData) {
                fail("block %d: count %ld is outside 1..1024, the data cannot be delimited", count, static_cast<long>(cnt));
                ++count;
                break;
            }
            const std::size_t dn = static_cast<std::size_t>(cnt);
            if (n - at < dn + 4) {
                fail("block %d: truncated data: count %ld needs %lu bytes with its checksum, %lu follow", count,
                     static_cast<long>(cnt), static_cast<unsigned long>(dn + 4), static_cast<unsigned long>(n - at));
                ++count;
                break;
            }
            if (shown) {
                if (!checksum("  data checksum", p + at, dn)) fail("block %d: the data checksum does not hold", count);
                say(out_, "  data %s\n", hex(p + at, dn).c_str());
            } else {
                if (sum32(p + at, dn) != le32(p + at + dn)) ++hidden.bad_data;
                hidden.bytes += dn;
            }
            at += dn + 4;
            total += dn;
            ++count;
            if (total >= announced) {
                complete = true;
                break;
            }
        }
        if (count == 0) return;
        if (hidden.blocks > 0) {
            say(out_, "... %d more blocks not shown (blocks %d to %d, %llu data bytes): %d with a bad head checksum, "
                      "%d with a bad data checksum, %d announcing another file length\n",
                hidden.blocks, kMaxBlocksShown, kMaxBlocksShown + hidden.blocks - 1,
                static_cast<unsigned long long>(hidden.bytes), hidden.bad_heads, hidden.bad_data, hidden.other_lengths);
            if (hidden.bad_heads > 0 || hidden.bad_data > 0)
                fail("%d of the blocks not shown fail a checksum", hidden.bad_heads + hidden.bad_data);
        }
        say(out_, "blocks: %d, data bytes %llu, announced file length %lu: ", count, static_cast<unsigned long long>(total),
            static_cast<unsigned long>(announced));
        if (complete && total == announced) {
            say(out_, "they add up\n");
        } else if (complete) {
            say(out_, "more data than announced\n");
            fail("the blocks carry %llu bytes, the file length is %lu", static_cast<unsigned long long>(total),
                 static_cast<unsigned long>(announced));
        } else {
            say(out_, "they do NOT add up\n");
            if (!failed_) fail("the blocks end after %llu of %lu bytes", static_cast<unsigned long long>(total),
                               static_cast<unsigned long>(announced));
        }
        if (complete && at < n) {
            fail("%lu bytes follow the file's last block, which a receiver never reads", static_cast<unsigned long>(n - at));
        }
    }

    const Options& o_;
    std::string* out_;
    bool failed_ = false;
    bool mask_all_ = false;  // the frame is read against the list its BitMap does not name
};

/* ---- hex text ------------------------------------------------------------------------------ */

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string where(std::size_t line, std::size_t col, char c) {
    char b[96];
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
        std::snprintf(b, sizeof b, "line %lu, column %lu: '%c'", static_cast<unsigned long>(line), static_cast<unsigned long>(col), c);
    else
        std::snprintf(b, sizeof b, "line %lu, column %lu: byte 0x%02X", static_cast<unsigned long>(line),
                      static_cast<unsigned long>(col), static_cast<unsigned char>(c));
    return b;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view l = text.substr(start, nl - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        start = nl + 1;
    }
    return lines;
}

// Digits of one line's hex part (blanks between them allowed) appended to *out.
bool hex_digits(std::string_view s, std::size_t line, std::size_t col0, std::vector<unsigned char>* out, std::string* why) {
    int high = -1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (is_blank(c)) {
            continue;
        }
        const int v = hexval(c);
        if (v < 0) {
            *why = "not hex at " + where(line, col0 + i + 1, c);
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            out->push_back(static_cast<unsigned char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) {
        *why = "line " + std::to_string(line) + ": an odd number of hex digits";
        return false;
    }
    return true;
}

enum class DumpForm { plain, xxd, hexdump };

// The dump forms: offset column, bytes, an ASCII column that is ignored; '*' stands for
// lines equal to the one before, up to the next offset.
bool parse_dump(const std::vector<std::string_view>& lines, DumpForm form, std::vector<unsigned char>* out, std::string* why) {
    std::vector<unsigned char> previous;
    bool repeat = false;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        std::string_view l = lines[li];
        const std::size_t line = li + 1;
        std::size_t i = 0;
        while (i < l.size() && is_blank(l[i])) ++i;
        if (i == l.size()) continue;
        if (l.substr(i) == "*" || (l[i] == '*' && l.substr(i + 1).find_first_not_of(" \t") == std::string_view::npos)) {
            repeat = true;
            continue;
        }
        const std::size_t off_start = i;
        unsigned long long offset = 0;
        while (i < l.size() && hexval(l[i]) >= 0) {
            if (i - off_start >= 16) {
                *why = "line " + std::to_string(line) + ": the offset column is too long";
                return false;
            }
            offset = offset * 16 + static_cast<unsigned>(hexval(l[i]));
            ++i;
        }
        if (i == off_start) {
            *why = "not a " + std::string(form == DumpForm::xxd ? "xxd" : "hexdump -C") + " line at " + where(line, i + 1, l[i]);
            return false;
        }
        if (form == DumpForm::xxd) {
            if (i >= l.size() || l[i] != ':') {
                *why = "not an xxd line (offset and ':' expected) at " + where(line, i + 1, i < l.size() ? l[i] : ' ');
                return false;
            }
            ++i;
        } else if (i < l.size() && !is_blank(l[i])) {
            *why = "not a hexdump -C line (offset, then blanks) at " + where(line, i + 1, l[i]);
            return false;
        }
        if (repeat) {
            if (previous.empty() || offset < out->size() || (offset - out->size()) % previous.size() != 0) {
                *why = "line " + std::to_string(line) + ": '*' does not fill up to this offset";
                return false;
            }
            if (offset > kMaxHexBytes) {
                *why = "line " + std::to_string(line) + ": '*' would fill up to more than 2 MB, far more than a frame with its photo blocks";
                return false;
            }
            while (out->size() < offset) out->insert(out->end(), previous.begin(), previous.end());
            repeat = false;
        }
        if (offset != out->size()) {
            char b[160];
            std::snprintf(b, sizeof b, "line %lu: offset %llX, but %lu bytes were read before it",
                          static_cast<unsigned long>(line), offset, static_cast<unsigned long>(out->size()));
            *why = b;
            return false;
        }
        std::string_view rest = l.substr(i);
        std::size_t cut;
        if (form == DumpForm::xxd) {
            // The hex part ends at the first double blank; the ASCII column follows it.
            const std::size_t lead = rest.find_first_not_of(' ');
            cut = lead == std::string_view::npos ? rest.size() : rest.find("  ", lead);
        } else {
            cut = rest.find('|');
        }
        if (cut == std::string_view::npos) cut = rest.size();
        std::vector<unsigned char> bytes;
        if (!hex_digits(rest.substr(0, cut), line, i, &bytes, why)) return false;
        out->insert(out->end(), bytes.begin(), bytes.end());
        if (!bytes.empty()) previous = bytes;
        if (out->size() > kMaxHexBytes) {
            *why = "more than 2 MB of hex, far more than a frame with its photo blocks";
            return false;
        }
    }
    if (repeat) {
        *why = "the text ends after '*' without the offset that closes it";
        return false;
    }
    return true;
}

bool read_file(const std::string& path, std::vector<unsigned char>* out, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot open " + path;
        return false;
    }
    out->clear();
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        const std::streamsize n = in.gcount();
        if (n <= 0) break;
        out->insert(out->end(), buf, buf + n);
        if (out->size() > kMaxInputBytes) {
            *why = path + " is larger than 64 MB: not a capture";
            return false;
        }
    }
    if (in.bad()) {
        *why = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

bool parse_hex_text(std::string_view text, std::vector<unsigned char>* out, std::string* why) {
    out->clear();
    const std::vector<std::string_view> lines = split_lines(text);
    DumpForm form = DumpForm::plain;
    for (std::string_view l : lines) {
        std::size_t i = 0;
        while (i < l.size() && is_blank(l[i])) ++i;
        if (i == l.size()) continue;
        std::size_t j = i;
        while (j < l.size() && hexval(l[j]) >= 0) ++j;
        if (j > i && j < l.size() && l[j] == ':') form = DumpForm::xxd;
        else if (j - i >= 4 && l.find('|') != std::string_view::npos) form = DumpForm::hexdump;
        break;
    }
    if (form != DumpForm::plain) return parse_dump(lines, form, out, why);

    for (std::size_t li = 0; li < lines.size(); ++li) {
        std::string s(lines[li]);
        // "0x" before a group is allowed: blank it out where it starts a group.
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && (i == 0 || is_blank(s[i - 1]))) s[i] = s[i + 1] = ' ';
        if (!hex_digits(s, li + 1, 0, out, why)) return false;
        if (out->size() > kMaxHexBytes) {
            *why = "more than 2 MB of hex, far more than a frame with its photo blocks";
            return false;
        }
    }
    // An odd digit count across lines is caught per line; a group split over lines is not hex we take.
    return true;
}

int inspect_bytes(const std::vector<unsigned char>& bytes, const Options& options, std::string* out) {
    Inspector in(options, out);
    return in.run(bytes);
}

int run(const std::vector<std::string>& args, const std::function<bool(std::string*)>& read_stdin, std::string* out,
        std::string* err) {
    Options o;
    std::string file;
    bool have_file = false;
    auto usage = [&](const std::string& why) {
        *err += "frameinspect: " + why + "\n(frameinspect --help shows the usage)\n";
        return kInputError;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            *out += kUsage;
            return kAllHold;
        }
        if (a == "--request" || a == "--answer") {
            const Direction d = a == "--request" ? Direction::request : Direction::answer;
            if (o.direction != Direction::automatic && o.direction != d) return usage("--request and --answer exclude each other");
            o.direction = d;
        } else if (a == "--blocks") {
            o.blocks_only = true;
        } else if (a == "--show-secrets") {
            o.show_secrets = true;
        } else if (a == "--key" || a == "--key-hex" || a == "--signons") {
            if (i + 1 >= args.size()) return usage(a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--signons") {
                o.signons_dir = v;
                o.signons_given = true;
                continue;
            }
            if (o.key_given) return usage("one key only");
            if (a == "--key") {
                if (v.size() != 16) return usage("--key takes exactly 16 characters, got " + std::to_string(v.size()));
                o.key = v;
            } else {
                std::vector<unsigned char> k;
                std::string why;
                if (v.size() != 32 || !parse_hex_text(v, &k, &why) || k.size() != 16)
                    return usage("--key-hex takes exactly 32 hex digits");
                o.key.assign(k.begin(), k.end());
            }
            o.key_given = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return usage("unknown option " + a);
        } else {
            if (have_file) return usage("one input only (got " + file + " and " + a + ")");
            file = a;
            have_file = true;
        }
    }
    if (o.blocks_only && o.direction != Direction::automatic) return usage("--blocks has no frame to read as request or answer");

    std::vector<unsigned char> bytes;
    std::string why;
    if (!have_file || file == "-") {
        std::string text;
        if (!read_stdin || !read_stdin(&text)) {
            *err += "frameinspect: cannot read standard input\n";
            return kInputError;
        }
        if (!parse_hex_text(text, &bytes, &why)) {
            *err += "frameinspect: standard input is not hex text: " + why + "\n";
            return kInputError;
        }
        if (bytes.empty()) {
            *err += "frameinspect: standard input holds no hex bytes\n";
            return kInputError;
        }
    } else {
        if (!read_file(file, &bytes, &why)) {
            *err += "frameinspect: " + why + "\n";
            return kInputError;
        }
        say(out, "file: %s (%lu bytes)\n", file.c_str(), static_cast<unsigned long>(bytes.size()));
        // A capture file's own folder holds the sign-on answers of its exchanges.
        if (!o.signons_given && !o.key_given) {
            const fs::path parent = fs::path(file).parent_path();
            o.signons_dir = parent.empty() ? std::string(".") : parent.string();
        }
    }
    return inspect_bytes(bytes, o, out);
}

}  // namespace inspect
