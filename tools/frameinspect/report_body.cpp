// The report's body part: the body opened with the chosen key and walked by Ozmic's body walk,
// each field a row, and where and why the walk stopped when it did.
#include <algorithm>
#include <cstring>

#include "packproc.h"
#include "tools/frameinspect/common.h"
#include "tools/frameinspect/report.h"

namespace inspect::detail {

namespace {

std::string kind_of(const FIELDDEF& d) {
    return d.DataType == DT_TEXT ? "text[" + std::to_string(d.Width) + "]" : std::string(FieldKindName(d.DataType));
}

// Why the walk stopped at field w, in the words of the report.
std::string break_detail(int rc, const BODYWALK& w, const FIELDDEF& d) {
    switch (rc) {
    case BW_NO_LENGTH_BYTE: return "past the end: the body ends where its length byte belongs";
    case BW_PAST_END:
        return "past the end: its length byte says " + std::to_string(w.Found) + " bytes, " + std::to_string(w.Limit) +
               " are left";
    case BW_TOO_LONG:
        return std::string(d.DataType == DT_TEXT ? "text too long: " : "number too long: ") + std::to_string(w.Found) +
               (d.DataType == DT_TEXT ? " characters" : " digits") + ", the member takes at most " +
               std::to_string(w.Limit);
    default: return BodyWalkReason(rc);
    }
}

// A field's value as the report shows it: a number as the unpackers store it (and what was
// sent when that is not plain digits), a character or a text in quotes.
std::string field_value(const unsigned char* pb, const BODYFIELD& f) {
    const unsigned char* v = reinterpret_cast<const unsigned char*>(f.Value);
    switch (f.Def->DataType) {
    case DT_UINT32:
    case DT_UINT16: {
        std::string value = std::to_string(FieldNumber(f));
        bool plain = f.ValueLen > 0;
        for (int i = 0; i < f.ValueLen; ++i) plain = plain && v[i] >= '0' && v[i] <= '9';
        if (!plain)
            value +=
                "  (not plain digits " + quoted(v, static_cast<std::size_t>(f.ValueLen)) + ": read as " + value + ")";
        return value;
    }
    case DT_CHAR: {
        std::string value = one_char(v[0]);
        if (pb[f.Offset] != 1) value += "  (length byte " + std::to_string(pb[f.Offset]) + ", not 1: ignored)";
        return value;
    }
    default: return quoted(v, static_cast<std::size_t>(f.ValueLen));
    }
}

// True when the body reads against the list to its end and nothing but the seal's '0'
// characters follow the last field: a whole body of that list.
bool reads_whole(const unsigned char* pb, std::int32_t len, bool answer) {
    BODYWALK w;
    if (BodyWalkT(
            reinterpret_cast<const char*>(pb), len, answer, [](const BODYFIELD&) { return 0; }, &w) != BW_OK)
        return false;
    return std::all_of(pb + w.End, pb + len, [](unsigned char c) { return c == '0'; });
}

// True when the member at list place `from`, or one after it that the walk would reach,
// holds a secret.
bool secret_ahead(const MENUCON* menu, int from, bool answer) {
    bool noEnd = false;
    return WalkList(answer ? menu->RetArray : menu->TranArray, &noEnd,
                    [&](int i, int, const FIELDDEF& d) { return i >= from && d.Secret ? 1 : 0; }) != 0;
}

}  // namespace

void Inspector::open_body(const unsigned char* sealed, std::int32_t len, const std::string& key, bool answer) {
    char plain[BODY_MAX + 16] = {};
    ProcRecvPkg(reinterpret_cast<const char*>(sealed), reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                plain, len);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(plain);
    const MENUCON* menu = len >= BODY_CODE_OFFSET + static_cast<std::int32_t>(wire::kCodeWidth)
                              ? FindMenuCon(plain + BODY_CODE_OFFSET)
                              : nullptr;
    bool titled = false;
    auto title = [&] {
        if (titled) return;
        titled = true;
        say(out_, "\nbody: code %s, %s list, %ld bytes opened\n", menu ? menu->trcd : "?",
            answer ? "answer" : "request", static_cast<long>(len));
        say(out_, "  %3s %4s  %-16s %-9s %6s  %-40s %s\n", "#", "pos", "member", "kind", "offset", "bytes", "value");
    };
    if (menu != nullptr) other_reading(pb, len, answer);
    BODYWALK w;
    const int rc = BodyWalkT(
        plain, len, answer,
        [&](const BODYFIELD& f) {
            title();
            row(pb, f, answer);
            return 0;
        },
        &w);
    if (rc == BW_BAD_LENGTH) {
        fail("the body is %ld bytes: too short to hold its code (bytes 3 to 6)", static_cast<long>(len));
        return;
    }
    if (rc == BW_UNKNOWN_CODE) {
        fail("the body's code %s (bytes 3 to 6) is not in the catalogue: the body does not open",
             quoted(pb + BODY_CODE_OFFSET, wire::kCodeWidth).c_str());
        return;
    }
    title();
    if (rc != BW_OK) {
        body_break(pb, len, w, rc);
        return;
    }
    fill(pb, len, w);
    if (w.NoEnd) say(out_, "  (the list goes on past %d fields; the walk stops there)\n", BODY_FIELD_LIMIT);
}

// The BitMap that chose the list may be wrong (damaged, or set so on purpose), and the body
// then holds the other list's fields: a password may lie under an answer member's name.
// Where the body reads as a whole body of the chosen list and not of the other, the chosen
// reading stands. Otherwise the other list's secret fields, as far as its walk gets, and
// all bytes from where that walk breaks with a secret still ahead, are kept from view.
void Inspector::other_reading(const unsigned char* pb, std::int32_t len, bool answer) {
    other_secrets_.clear();
    other_from_ = BODY_MAX;
    if (o_.show_secrets || (reads_whole(pb, len, answer) && !reads_whole(pb, len, !answer))) return;
    BODYWALK w;
    const int rc = BodyWalkT(
        reinterpret_cast<const char*>(pb), len, !answer,
        [&](const BODYFIELD& f) {
            if (f.Def->Secret) other_secrets_.push_back(Span{f.Offset, f.Offset + f.Size});
            return 0;
        },
        &w);
    if (rc != BW_OK && w.Menu != nullptr && secret_ahead(w.Menu, w.Index, !answer)) other_from_ = w.Offset;
}

// True when the bytes [from, to) may hold a secret of the other list's reading.
bool Inspector::may_hide_secret(int from, int to) const {
    if (to > other_from_) return true;
    return std::any_of(other_secrets_.begin(), other_secrets_.end(),
                       [&](const Span& s) { return from < s.to && s.from < to; });
}

// The row of the field where the walk stopped, and the failure. From there on no length
// byte can be trusted: the bytes may be the value of any member, of either list, so they
// stay masked (the length byte stays, to show what the break is about).
void Inspector::body_break(const unsigned char* pb, std::int32_t len, const BODYWALK& w, int rc) {
    const FIELDDEF& d = FieldDef[w.Position];
    const std::size_t rest = static_cast<std::size_t>(len - w.Offset);
    const std::string bytes = o_.show_secrets || rest == 0 ? hex(pb + w.Offset, rest, 12)
                                                           : hex(pb + w.Offset, 1) + " ** x" + std::to_string(rest - 1);
    say(out_, "  %3d %4d  %-16s %-9s %6d  %s\n", w.Index + 1, w.Position, d.Name ? d.Name : "?", kind_of(d).c_str(),
        w.Offset, bytes.c_str());
    fail("the body breaks at code %s, list position %d, member %s (field %d), body offset %d: %s", w.Menu->trcd,
         w.Index + 1, d.Name ? d.Name : "?", w.Position, w.Offset, break_detail(rc, w, d).c_str());
}

// The bytes after the last field: the seal's '0' characters, or bytes no list describes,
// which may be anything (a secret of the other list among them), so they are masked.
void Inspector::fill(const unsigned char* pb, std::int32_t len, const BODYWALK& w) {
    const int n = len - w.End;
    if (n <= 0) return;
    if (std::all_of(pb + w.End, pb + len, [](unsigned char c) { return c == '0'; }))
        say(out_, "  fill: %d bytes after the last field (the '0' characters of the seal)\n", n);
    else if (o_.show_secrets)
        say(out_, "  fill: %d bytes after the last field: %s\n", n,
            hex(pb + w.End, static_cast<std::size_t>(n)).c_str());
    else say(out_, "  fill: %d bytes after the last field, not only the seal's '0' characters: %s\n", n, kMasked);
}

void Inspector::row(const unsigned char* pb, const BODYFIELD& f, bool answer) {
    const FIELDDEF& d = *f.Def;
    std::string bytes, value;
    const bool other = !o_.show_secrets && may_hide_secret(f.Offset, f.Offset + f.Size);
    if (mask_all_ || (!o_.show_secrets && d.Secret) || other) {
        bytes = hex(pb + f.Offset, 1) + (f.ValueLen ? " ** x" + std::to_string(f.ValueLen) : "");
        value = mask_all_ || d.Secret
                    ? kMasked
                    : std::string("******** (masked: read as ") + (answer ? "a request" : "an answer") +
                          ", a secret may lie here; --show-secrets shows it)";
    } else {
        bytes = hex(pb + f.Offset, static_cast<std::size_t>(f.Size), 13);
        value = field_value(pb, f);
    }
    say(out_, "  %3d %4d  %-16s %-9s %6d  %-40s %s\n", f.Index + 1, f.Position, d.Name, kind_of(d).c_str(), f.Offset,
        bytes.c_str(), value.c_str());
}

}  // namespace inspect::detail
