// Hex text to bytes: plain hex, xxd lines and hexdump -C lines, as pasted or piped in.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hexform.h"
#include "tools/frame_inspector.h"
#include "tools/frameinspect/common.h"

namespace inspect {

namespace {

using detail::kMaxHexBytes;

int hexval(char c) { return ozmic::HexDigitValue(c); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string where(std::size_t line, std::size_t col, char c) {
    char b[96];
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
        std::snprintf(b, sizeof b, "line %lu, column %lu: '%c'", static_cast<unsigned long>(line),
                      static_cast<unsigned long>(col), c);
    else
        std::snprintf(b, sizeof b, "line %lu, column %lu: byte 0x%02X", static_cast<unsigned long>(line),
                      static_cast<unsigned long>(col), static_cast<unsigned char>(c));
    return b;
}

// The text's lines one after the other, each without its line end, numbered from 1; no
// list of them is made, so a text of many empty lines costs no memory.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    // The next line into *l; false after the last.
    bool next(std::string_view* l) {
        if (start_ > text_.size()) return false;
        std::size_t nl = text_.find('\n', start_);
        if (nl == std::string_view::npos) nl = text_.size();
        *l = text_.substr(start_, nl - start_);
        if (!l->empty() && l->back() == '\r') l->remove_suffix(1);
        start_ = nl + 1;
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }

private:
    std::string_view text_;
    std::size_t start_ = 0;
    std::size_t number_ = 0;
};

// Digits of one line's hex part (blanks between them allowed) appended to *out.
bool hex_digits(std::string_view s, std::size_t line, std::size_t col0, std::vector<unsigned char>* out,
                std::string* why) {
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

// A dump line's offset column (and, for xxd, its ':'): the offset, and *i just past it.
bool dump_offset(std::string_view l, std::size_t line, DumpForm form, std::size_t* i, unsigned long long* offset,
                 std::string* why) {
    const std::size_t off_start = *i;
    *offset = 0;
    while (*i < l.size() && hexval(l[*i]) >= 0) {
        if (*i - off_start >= 16) {
            *why = "line " + std::to_string(line) + ": the offset column is too long";
            return false;
        }
        *offset = *offset * 16 + static_cast<unsigned>(hexval(l[*i]));
        ++*i;
    }
    if (*i == off_start) {
        *why = "not a " + std::string(form == DumpForm::xxd ? "xxd" : "hexdump -C") + " line at " +
               where(line, *i + 1, l[*i]);
        return false;
    }
    if (form == DumpForm::xxd) {
        if (*i >= l.size() || l[*i] != ':') {
            *why = "not an xxd line (offset and ':' expected) at " + where(line, *i + 1, *i < l.size() ? l[*i] : ' ');
            return false;
        }
        ++*i;
    } else if (*i < l.size() && !is_blank(l[*i])) {
        *why = "not a hexdump -C line (offset, then blanks) at " + where(line, *i + 1, l[*i]);
        return false;
    }
    return true;
}

// What a '*' line stands for: the line before, repeated up to this offset.
bool fill_repeats(const std::vector<unsigned char>& previous, unsigned long long offset, std::size_t line,
                  std::vector<unsigned char>* out, std::string* why) {
    if (previous.empty() || offset < out->size() || (offset - out->size()) % previous.size() != 0) {
        *why = "line " + std::to_string(line) + ": '*' does not fill up to this offset";
        return false;
    }
    if (offset > kMaxHexBytes) {
        *why = "line " + std::to_string(line) +
               ": '*' would fill up to more than 2 MB, far more than a frame with its photo blocks";
        return false;
    }
    while (out->size() < offset) out->insert(out->end(), previous.begin(), previous.end());
    return true;
}

// The bytes of a dump line after its offset column: up to the ASCII column, which is ignored.
bool dump_bytes(std::string_view rest, DumpForm form, std::size_t line, std::size_t col0,
                std::vector<unsigned char>* bytes, std::string* why) {
    std::size_t cut;
    if (form == DumpForm::xxd) {
        // The hex part ends at the first double blank; the ASCII column follows it.
        const std::size_t lead = rest.find_first_not_of(' ');
        cut = lead == std::string_view::npos ? rest.size() : rest.find("  ", lead);
    } else {
        cut = rest.find('|');
    }
    if (cut == std::string_view::npos) cut = rest.size();
    return hex_digits(rest.substr(0, cut), line, col0, bytes, why);
}

// The dump forms: offset column, bytes, an ASCII column that is ignored; '*' stands for
// lines equal to the one before, up to the next offset.
bool parse_dump(std::string_view text, DumpForm form, std::vector<unsigned char>* out, std::string* why) {
    std::vector<unsigned char> previous;
    bool repeat = false;
    Lines lines(text);
    for (std::string_view l; lines.next(&l);) {
        const std::size_t line = lines.number();
        std::size_t i = 0;
        while (i < l.size() && is_blank(l[i])) ++i;
        if (i == l.size()) continue;
        if (l.substr(i) == "*" || (l[i] == '*' && l.substr(i + 1).find_first_not_of(" \t") == std::string_view::npos)) {
            repeat = true;
            continue;
        }
        unsigned long long offset = 0;
        if (!dump_offset(l, line, form, &i, &offset, why)) return false;
        if (repeat) {
            if (!fill_repeats(previous, offset, line, out, why)) return false;
            repeat = false;
        }
        if (offset != out->size()) {
            char b[160];
            std::snprintf(b, sizeof b, "line %lu: offset %llX, but %lu bytes were read before it",
                          static_cast<unsigned long>(line), offset, static_cast<unsigned long>(out->size()));
            *why = b;
            return false;
        }
        std::vector<unsigned char> bytes;
        if (!dump_bytes(l.substr(i), form, line, i, &bytes, why)) return false;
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

}  // namespace

bool parse_hex_text(std::string_view text, std::vector<unsigned char>* out, std::string* why) {
    out->clear();
    DumpForm form = DumpForm::plain;
    Lines first(text);
    for (std::string_view l; first.next(&l);) {
        std::size_t i = 0;
        while (i < l.size() && is_blank(l[i])) ++i;
        if (i == l.size()) continue;
        std::size_t j = i;
        while (j < l.size() && hexval(l[j]) >= 0) ++j;
        if (j > i && j < l.size() && l[j] == ':') form = DumpForm::xxd;
        else if (j - i >= 4 && l.find('|') != std::string_view::npos) form = DumpForm::hexdump;
        break;
    }
    if (form != DumpForm::plain) return parse_dump(text, form, out, why);

    Lines lines(text);
    for (std::string_view l; lines.next(&l);) {
        std::string s(l);
        // "0x" before a group is allowed: blank it out where it starts a group.
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && (i == 0 || is_blank(s[i - 1])))
                s[i] = s[i + 1] = ' ';
        if (!hex_digits(s, lines.number(), 0, out, why)) return false;
        if (out->size() > kMaxHexBytes) {
            *why = "more than 2 MB of hex, far more than a frame with its photo blocks";
            return false;
        }
    }
    // An odd digit count across lines is caught per line; a group split over lines is not hex we take.
    return true;
}

}  // namespace inspect
